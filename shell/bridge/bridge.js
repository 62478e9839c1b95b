// Bridge script: builds one function per published method under window.tolquen, carries calls to
// the shell and their replies back, and keeps the page's context menu and window dragging in line
// with the desktop.
(function () {
  'use strict';

  var descriptionVariable = '__tolquenBindings';
  var postFunction = '__tolquenPost';
  var rootName = 'tolquen';
  var receiveFunction = '__tolquenReceive';
  var readyMessage = '{"type":"ready"}';
  var dragMessage = '{"type":"drag"}';

  // The description is read once and removed, so page scripts do not come to rely on it.
  var descriptionText = window[descriptionVariable];
  try {
    delete window[descriptionVariable];
  } catch (ignored) {
    // A declared global cannot be deleted; clearing it is the best left.
  }
  if (descriptionVariable in window) {
    window[descriptionVariable] = undefined;
  }

  function post(message) {
    var send = window[postFunction];
    if (typeof send !== 'function') {
      console.error('tolquen: no message channel to the shell');
      return false;
    }
    try {
      send(message);
    } catch (error) {
      console.error('tolquen: message not sent: ' + errorText(error));
      return false;
    }
    return true;
  }

  // Own properties even for names such as "__proto__", which plain assignment would not create.
  function setOwn(object, name, value) {
    Object.defineProperty(object, name, {value: value, enumerable: true, writable: true, configurable: true});
  }

  function own(object, name) {
    return Object.prototype.hasOwnProperty.call(object, name);
  }

  var pending = new Map();

  function newCallId(qualifiedName) {
    var id;
    do {
      id = qualifiedName + '-' + Math.floor(Math.random() * 9007199254740991);
    } while (pending.has(id));
    return id;
  }

  function errorText(error) {
    return error && typeof error.message === 'string' ? error.message : String(error);
  }

  // Every call settles: arguments JSON cannot hold, or no channel to the shell, reject at once.
  // The identifier leads the message, so the shell can answer even a message it refuses to parse.
  function method(qualifiedName) {
    return function () {
      var args = Array.prototype.slice.call(arguments);
      return new Promise(function (resolve, reject) {
        var id = newCallId(qualifiedName);
        var encodedArgs;
        try {
          // Inside the array, undefined values and functions become null.
          encodedArgs = JSON.stringify(args);
        } catch (error) {
          console.error(error);
          reject('error encoding arguments: ' + errorText(error));
          return;
        }
        var message = '{"id":' + JSON.stringify(id) + ',"type":"call","method":' +
            JSON.stringify(qualifiedName) + ',"args":' + encodedArgs + '}';
        pending.set(id, {resolve: resolve, reject: reject});
        if (!post(message)) {
          pending.delete(id);
          reject('no message channel to the shell');
        }
      });
    };
  }

  var root = {};
  var description = {};
  if (typeof descriptionText === 'string' && descriptionText !== '') {
    try {
      description = JSON.parse(descriptionText);
    } catch (error) {
      console.error('tolquen: unreadable description of bound methods: ' + error);
    }
  }
  if (description !== null && typeof description === 'object') {
    Object.keys(description).forEach(function (nameSpace) {
      var types = description[nameSpace];
      if (types === null || typeof types !== 'object') {
        return;
      }
      var namespaceObject = {};
      setOwn(root, nameSpace, namespaceObject);
      Object.keys(types).forEach(function (type) {
        var methods = types[type];
        if (!Array.isArray(methods)) {
          return;
        }
        var typeObject = {};
        setOwn(namespaceObject, type, typeObject);
        methods.forEach(function (name) {
          if (typeof name === 'string') {
            setOwn(typeObject, name, method(nameSpace + '.' + type + '.' + name));
          }
        });
      });
    });
  }
  window[rootName] = root;

  // The style marks come with the shell's answer to the ready message. File drops are not enabled
  // for this window, so the drop mark is only kept.
  var dragMark = null;
  var dropMark = null;

  function styleMark(mark) {
    if (mark && typeof mark.property === 'string' && typeof mark.value === 'string') {
      return {property: mark.property, value: mark.value};
    }
    return null;
  }

  // One message from the shell, or several in an array (answers that came together).
  function receive(message) {
    if (Array.isArray(message)) {
      message.forEach(receive);
      return;
    }
    if (message === null || typeof message !== 'object') {
      return;
    }
    if (message.type === 'reply') {
      var call = pending.get(message.id);
      if (!call) {
        return;  // The call belonged to an earlier page, or was never made here.
      }
      pending.delete(message.id);
      if (own(message, 'error')) {
        call.reject(message.error);
      } else {
        call.resolve(message.result);
      }
    } else if (message.type === 'ready') {
      dragMark = styleMark(message.drag);
      dropMark = styleMark(message.drop);
    }
  }
  Object.defineProperty(window, receiveFunction, {value: receive, writable: false, configurable: true});

  function elementOf(target) {
    if (target && target.nodeType === 1) {
      return target;
    }
    return target ? target.parentElement || null : null;
  }

  function styleValue(element, property) {
    return window.getComputedStyle(element).getPropertyValue(property).trim();
  }

  function selectionText() {
    var selection = window.getSelection();
    return selection ? String(selection) : '';
  }

  function underSelection(event) {
    var selection = window.getSelection();
    if (!selection || String(selection) === '') {
      return false;
    }
    for (var i = 0; i < selection.rangeCount; i++) {
      var rects = selection.getRangeAt(i).getClientRects();
      for (var j = 0; j < rects.length; j++) {
        var r = rects[j];
        if (event.clientX >= r.left && event.clientX <= r.right && event.clientY >= r.top &&
            event.clientY <= r.bottom) {
          return true;
        }
      }
    }
    return false;
  }

  function contextMenuAllowed(event) {
    var element = elementOf(event.target);
    if (!element) {
      return false;
    }
    var value = styleValue(element, '--default-contextmenu');
    if (value === 'show') {
      return true;
    }
    if (value === 'hide') {
      return false;
    }
    if (element.isContentEditable) {
      return true;
    }
    if (underSelection(event)) {
      return true;
    }
    var tag = String(element.tagName).toUpperCase();
    if (tag === 'INPUT' || tag === 'TEXTAREA') {
      return selectionText() !== '' || (!element.readOnly && !element.disabled);
    }
    return false;
  }

  window.addEventListener('contextmenu', function (event) {
    if (!contextMenuAllowed(event)) {
      event.preventDefault();
    }
  });

  // A drag starts with a press of the primary button alone on a drag area and the first move
  // after it with a button still held.
  var dragPressed = false;

  window.addEventListener('mousedown', function (event) {
    dragPressed = false;
    if (!dragMark || event.button !== 0 || event.buttons !== 1 || event.detail > 1) {
      return;
    }
    var element = elementOf(event.target);
    dragPressed = !!element && styleValue(element, dragMark.property) === dragMark.value;
  });

  window.addEventListener('mousemove', function (event) {
    if (!dragPressed) {
      return;
    }
    dragPressed = false;
    if (event.buttons !== 0) {
      post(dragMessage);
    }
  });

  window.addEventListener('mouseup', function () {
    dragPressed = false;
  });

  post(readyMessage);
})();
