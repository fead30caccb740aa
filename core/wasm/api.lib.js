// Browser services for the API area: local storage and the desktop shell's event
// subscription, with JavaScript exceptions reported as {error} rather than thrown through
// C++ frames.
mergeInto(LibraryManager.library, {
  brevane_local_storage__deps: ['$Emval'],
  brevane_local_storage: function (operation, keyPtr, valuePtr) {
    try {
      var storage = globalThis.localStorage;
      if (!storage) throw new Error('localStorage is not available');
      var key = UTF8ToString(keyPtr);
      if (operation === 0) return Emval.toHandle({ value: storage.getItem(key) });
      if (operation === 1) storage.setItem(key, UTF8ToString(valuePtr));
      else storage.removeItem(key);
      return Emval.toHandle({});
    } catch (e) {
      return Emval.toHandle({ error: String((e && e.message) || e) });
    }
  },
  brevane_shell_listen__deps: ['$Emval'],
  brevane_shell_listen: function (bridgeHandle, eventPtr, handler, context) {
    try {
      var bridge = Emval.toValue(bridgeHandle);
      var stopped = false;
      // listen may answer the unsubscribe function itself or a promise of it.
      var subscription = bridge.listen(UTF8ToString(eventPtr), function () {
        if (!stopped) {{{ makeDynCall('vi', 'handler') }}}(context);
      });
      var stop = function () {
        stopped = true;
        Promise.resolve(subscription).then(function (f) {
          if (typeof f === 'function') f();
        }).catch(function () {});
      };
      return Emval.toHandle({ value: stop });
    } catch (e) {
      return Emval.toHandle({ error: String((e && e.message) || e) });
    }
  },
});
