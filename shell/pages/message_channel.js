// Message channel: gives page scripts one function that posts a text message to the shell.
(function () {
  'use strict';
  var webview = window.chrome && window.chrome.webview;
  if (!webview || typeof webview.postMessage !== 'function') {
    console.log('Unsupported Platform');
    return;
  }
  window.__tolquenPost = function (message) {
    webview.postMessage(String(message));
  };
})();
