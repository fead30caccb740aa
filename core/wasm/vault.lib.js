// Browser plumbing for vault_bindings.cpp: JavaScript functions that call back into C++,
// and calls into page-supplied objects that never let a JavaScript exception unwind C++.
mergeInto(LibraryManager.library, {
  brevane_js_function__deps: ['$Emval'],
  brevane_js_function: function (invoke, release, context) {
    var fn = function () { {{{ makeDynCall('vi', 'invoke') }}}(context); };
    if (typeof FinalizationRegistry !== 'undefined') {
      if (!Module.brevaneCallbacks) {
        Module.brevaneCallbacks = new FinalizationRegistry(function (ctx) {
          {{{ makeDynCall('vi', 'release') }}}(ctx);
        });
      }
      Module.brevaneCallbacks.register(fn, context);
    }
    return Emval.toHandle(fn);
  },
  // Calls target[name](...args) (or target(...args) when name is empty); answers
  // {ok: true, value} or {ok: false, error}.
  brevane_js_call__deps: ['$Emval'],
  brevane_js_call: function (targetHandle, namePtr, argsHandle) {
    var target = Emval.toValue(targetHandle);
    var name = UTF8ToString(namePtr);
    var args = Emval.toValue(argsHandle);
    try {
      var value = name ? target[name].apply(target, args) : target.apply(undefined, args);
      return Emval.toHandle({ ok: true, value: value });
    } catch (error) {
      return Emval.toHandle({ ok: false, error: error });
    }
  },
});
