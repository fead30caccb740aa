// Promise plumbing for core/async/js_promise.cpp: awaiting a JavaScript promise from a C++
// task, and a deferred promise that a C++ task settles.
mergeInto(LibraryManager.library, {
  brevane_promise_then__deps: ['$Emval'],
  brevane_promise_then: function (promiseHandle, settled, context) {
    var report = function (fulfilled, value) {
      {{{ makeDynCall('viii', 'settled') }}}(context, fulfilled, Emval.toHandle(value));
    };
    Promise.resolve(Emval.toValue(promiseHandle)).then(
      function (value) { report(1, value); },
      function (reason) { report(0, reason); });
  },
  brevane_deferred__deps: ['$Emval'],
  brevane_deferred: function () {
    var deferred = {};
    deferred.promise = new Promise(function (resolve, reject) {
      deferred.resolve = resolve;
      deferred.reject = reject;
    });
    return Emval.toHandle(deferred);
  },
});
