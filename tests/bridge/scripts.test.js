// The message-channel and bridge scripts, run against a small stand-in for the page's globals.
// When TOLQUEN_BRIDGE_SAMPLES names the native sample program, calls also go through the native
// side and its reply scripts run in the page.
'use strict';

const {test, describe} = require('node:test');
const assert = require('node:assert/strict');
const vm = require('node:vm');
const fs = require('node:fs');
const path = require('node:path');
const {execFileSync} = require('node:child_process');

const sourceDir = process.env.TOLQUEN_SOURCE_DIR || path.resolve(__dirname, '../..');
const channelScript = fs.readFileSync(path.join(sourceDir, 'shell/pages/message_channel.js'), 'utf8');
const bridgeScript = fs.readFileSync(path.join(sourceDir, 'shell/bridge/bridge.js'), 'utf8');
const samplesProgram = process.env.TOLQUEN_BRIDGE_SAMPLES;
const native = samplesProgram
  ? JSON.parse(execFileSync(samplesProgram, ['describe'], {encoding: 'utf8'}))
  : null;
const needsNative = {skip: native ? false : 'TOLQUEN_BRIDGE_SAMPLES not set'};

const descriptionLine =
  "window.__tolquenBindings = '{\"main\":{\"App\":[\"Greet\"]}}';\n";
const readyMessage = '{"type":"ready"}';
const dragMessage = '{"type":"drag"}';

function element({tag = 'DIV', style = {}, editable = false, readOnly = false, disabled = false} = {}) {
  return {nodeType: 1, tagName: tag, style, isContentEditable: editable, readOnly, disabled, parentElement: null};
}

function selection(text, rects = []) {
  return {
    rangeCount: text ? 1 : 0,
    toString: () => text,
    getRangeAt: () => ({getClientRects: () => rects}),
  };
}

// A page with the two inserted scripts loaded: the files themselves after a description line, or
// the scripts as the page server serves them.
function loadPage({webview = true, description = descriptionLine, currentSelection = selection(''),
  scripts = [channelScript, bridgeScript]} = {}) {
  const posted = [];
  const logged = [];
  const errors = [];
  const listeners = {};
  const page = {
    console: {
      log: (...parts) => logged.push(parts.join(' ')),
      error: (...parts) => errors.push(parts.map(String).join(' ')),
    },
    addEventListener: (type, listener) => (listeners[type] ||= []).push(listener),
    getComputedStyle: (el) => ({getPropertyValue: (name) => (el.style[name] === undefined ? '' : el.style[name])}),
    getSelection: () => currentSelection,
    document: {},
  };
  page.window = page;
  if (webview) {
    page.chrome = {webview: {postMessage: (message) => posted.push(message)}};
  }
  vm.createContext(page);
  if (description) {
    vm.runInContext(description, page);
  }
  for (const script of scripts) {
    vm.runInContext(script, page);
  }
  return {
    page,
    posted,
    logged,
    errors,
    run: (script) => vm.runInContext(script, page),
    fire(type, fields) {
      let prevented = false;
      const event = {preventDefault: () => (prevented = true), clientX: 0, clientY: 0, ...fields};
      for (const listener of listeners[type] || []) {
        listener(event);
      }
      return prevented;
    },
    calls: () => posted.filter((m) => m !== readyMessage).map((m) => JSON.parse(m)),
  };
}

// Resolves to 'pending' if the promise has not settled once queued work has run.
async function state(promise) {
  const marker = {};
  const settled = await Promise.race([
    promise.then((value) => ({value}), (error) => ({error})),
    new Promise((resolve) => setImmediate(() => resolve(marker))),
  ]);
  return settled === marker ? 'pending' : settled;
}

// Sends the page's call messages through the native side and runs its replies in the page.
function answerNatively(page) {
  const messages = page.posted.filter((m) => m !== readyMessage);
  page.posted.length = 0;
  const replies = execFileSync(samplesProgram, ['answer'], {input: messages.join('\n') + '\n', encoding: 'utf8'});
  for (const script of replies.split('\n').filter((line) => line !== '')) {
    page.run(script);
  }
}

describe('message channel', () => {
  test('posts text through the web view', () => {
    const page = loadPage();
    page.page.__tolquenPost('hello');
    page.page.__tolquenPost(5);
    assert.deepEqual(page.posted.slice(-2), ['hello', '5']);
  });

  test('without the web view it says so and defines nothing', async () => {
    const page = loadPage({webview: false});
    assert.deepEqual(page.logged, ['Unsupported Platform']);
    assert.equal('__tolquenPost' in page.page, false);
    // The bridge still builds its functions; a call has nowhere to go and says so.
    assert.deepEqual(await state(page.page.tolquen.main.App.Greet('x')), {error: 'no message channel to the shell'});
    assert.ok(page.errors.length > 0);
  });
});

describe('bridge script', () => {
  test('builds exactly one function per described method and drops the description', () => {
    const {page} = loadPage();
    assert.equal('__tolquenBindings' in page, false);
    assert.deepEqual(Object.keys(page.tolquen), ['main']);
    assert.deepEqual(Object.keys(page.tolquen.main), ['App']);
    assert.deepEqual(Object.keys(page.tolquen.main.App), ['Greet']);
    assert.equal(typeof page.tolquen.main.App.Greet, 'function');
    assert.equal(page.tolquen.main.App.startup, undefined);
  });

  test('builds nothing without a description and keeps odd names as own properties', () => {
    assert.deepEqual(Object.keys(loadPage({description: ''}).page.tolquen), []);
    const {page} = loadPage({description: "window.__tolquenBindings = '{\"__proto__\":{\"T\":[\"M\"]}}';\n"});
    assert.equal(typeof page.tolquen.__proto__.T.M, 'function');
    assert.equal(Object.getPrototypeOf(page.tolquen), Object.getPrototypeOf(page.tolquen.__proto__.T));
  });

  test('posts the ready message last when it loads', () => {
    assert.deepEqual(loadPage().posted, [readyMessage]);
  });

  test('a call posts its method, arguments and a fresh identifier', () => {
    const page = loadPage();
    const Greet = page.page.tolquen.main.App.Greet;
    Greet('World');
    Greet(undefined, () => 1, {a: [undefined]});
    Greet();
    const calls = page.calls();
    assert.equal(calls.length, 3);
    // The identifier leads, so the shell can answer a message it will not parse.
    assert.deepEqual(Object.keys(calls[0]), ['id', 'type', 'method', 'args']);
    assert.equal(calls[0].type, 'call');
    assert.equal(calls[0].method, 'main.App.Greet');
    assert.deepEqual(calls[0].args, ['World']);
    assert.deepEqual(calls[1].args, [null, null, {a: [null]}]);
    assert.deepEqual(calls[2].args, []);
    for (const call of calls) {
      assert.match(call.id, /^main\.App\.Greet-\d+$/);
    }
    assert.equal(new Set(calls.map((c) => c.id)).size, 3);
  });

  test('arguments JSON cannot hold reject the call with the encoder\'s error and send nothing', async () => {
    const page = loadPage();
    const cyclic = {};
    cyclic.self = cyclic;
    const calls = [page.page.tolquen.main.App.Greet(cyclic), page.page.tolquen.main.App.Greet(10n)];
    assert.equal(page.errors.length, 2);
    assert.deepEqual(page.calls(), []);
    for (const call of calls) {
      const outcome = await state(call);
      assert.equal(typeof outcome.error, 'string');
      assert.match(outcome.error, /^error encoding arguments: \S/);
    }
  });

  test('a channel that throws rejects the call', async () => {
    const page = loadPage();
    page.page.chrome.webview.postMessage = () => {
      throw new Error('gone');
    };
    assert.deepEqual(await state(page.page.tolquen.main.App.Greet('x')), {error: 'no message channel to the shell'});
  });

  test('replies settle their own call; unknown and repeated replies are dropped', async () => {
    const page = loadPage();
    const first = page.page.tolquen.main.App.Greet('a');
    const second = page.page.tolquen.main.App.Greet('b');
    const [a, b] = page.calls();
    page.run(`window.__tolquenReceive({"type":"reply","id":"nobody-1","result":"x"});`);
    page.run(`window.__tolquenReceive(${JSON.stringify({type: 'reply', id: b.id, error: 'bad'})});`);
    page.run(`window.__tolquenReceive(${JSON.stringify({type: 'reply', id: a.id, result: 'Hi a'})});`);
    page.run(`window.__tolquenReceive(${JSON.stringify({type: 'reply', id: a.id, result: 'again'})});`);
    assert.deepEqual(await state(first), {value: 'Hi a'});
    // The error is the plain text, not an Error object.
    assert.deepEqual(await state(second), {error: 'bad'});
  });

  test('a call without a reply waits', async () => {
    const page = loadPage();
    assert.equal(await state(page.page.tolquen.main.App.Greet('x')), 'pending');
  });
});

describe('context menu', () => {
  const selected = selection('some text', [{left: 10, right: 50, top: 10, bottom: 20}]);
  const cases = [
    ['plain element', element(), selection(''), {}, false],
    ['marked show', element({style: {'--default-contextmenu': 'show'}}), selection(''), {}, true],
    ['marked show, padded', element({style: {'--default-contextmenu': ' show '}}), selection(''), {}, true],
    ['marked hide', element({style: {'--default-contextmenu': 'hide'}}), selection(''), {}, false],
    ['editable content', element({editable: true}), selection(''), {}, true],
    ['editable content marked hide', element({editable: true, style: {'--default-contextmenu': 'hide'}}),
      selection(''), {}, false],
    ['editable content marked auto', element({editable: true, style: {'--default-contextmenu': 'auto'}}),
      selection(''), {}, true],
    ['under the selection', element(), selected, {clientX: 20, clientY: 15}, true],
    ['beside the selection', element(), selected, {clientX: 60, clientY: 15}, false],
    ['writable input', element({tag: 'INPUT'}), selection(''), {}, true],
    ['writable textarea', element({tag: 'textarea'}), selection(''), {}, true],
    ['read-only input', element({tag: 'INPUT', readOnly: true}), selection(''), {}, false],
    ['disabled textarea', element({tag: 'TEXTAREA', disabled: true}), selection(''), {}, false],
    ['read-only input with text selected', element({tag: 'INPUT', readOnly: true}), selected,
      {clientX: 90}, true],
    ['disabled input marked hide', element({tag: 'INPUT', style: {'--default-contextmenu': 'hide'}}),
      selection(''), {}, false],
    ['read-only element that is not a field', element({tag: 'DIV', readOnly: false}), selection(''), {}, false],
  ];
  for (const [name, target, currentSelection, position, allowed] of cases) {
    test(name, () => {
      const page = loadPage({currentSelection});
      const prevented = page.fire('contextmenu', {target, ...position});
      assert.equal(prevented, !allowed);
    });
  }

  test('a text node counts as its element', () => {
    const page = loadPage();
    const field = element({tag: 'TEXTAREA'});
    assert.equal(page.fire('contextmenu', {target: {nodeType: 3, parentElement: field}}), false);
    assert.equal(page.fire('contextmenu', {target: {nodeType: 3, parentElement: element()}}), true);
  });
});

describe('window drag', () => {
  const ready = (page) =>
    page.run('window.__tolquenReceive({"type":"ready","drag":{"property":"--drag","value":"drag"},' +
             '"drop":{"property":"--drop","value":"drop"}});');
  const area = element({style: {'--drag': 'drag'}});
  const press = {button: 0, buttons: 1, detail: 1};

  const cases = [
    ['primary press on a drag area, then a move', area, press, {buttons: 1}, true],
    ['move after the button was released', area, press, {buttons: 0}, false],
    ['second press of a double click', area, {...press, detail: 2}, {buttons: 1}, false],
    ['secondary button', area, {button: 2, buttons: 2, detail: 1}, {buttons: 2}, false],
    ['primary with another button held', area, {button: 0, buttons: 3, detail: 1}, {buttons: 3}, false],
    ['element without the mark', element(), press, {buttons: 1}, false],
    ['element with another value', element({style: {'--drag': 'no-drag'}}), press, {buttons: 1}, false],
  ];
  for (const [name, target, down, move, drags] of cases) {
    test(name, () => {
      const page = loadPage();
      ready(page);
      page.fire('mousedown', {target, ...down});
      page.fire('mousemove', {target, ...move});
      page.fire('mousemove', {target, ...move});
      assert.deepEqual(page.posted.filter((m) => m === dragMessage), drags ? [dragMessage] : []);
    });
  }

  test('nothing drags before the shell has named the drag mark', () => {
    const page = loadPage();
    page.fire('mousedown', {target: area, ...press});
    page.fire('mousemove', {target: area, buttons: 1});
    assert.deepEqual(page.posted, [readyMessage]);
  });

  test('a release ends the press', () => {
    const page = loadPage();
    ready(page);
    page.fire('mousedown', {target: area, ...press});
    page.fire('mouseup', {target: area});
    page.fire('mousemove', {target: area, buttons: 1});
    assert.deepEqual(page.posted, [readyMessage]);
  });
});

// The start page's scripts exactly as the shell serves them, description line included.
function servedPage() {
  return loadPage({description: '', scripts: [native.served_channel, native.served_bridge]});
}

describe('with the native side', () => {
  test('the served scripts are these files with the description line first', needsNative, () => {
    assert.equal(native.served_channel, channelScript);
    assert.equal(native.served_bridge, native.description_line + bridgeScript);
  });

  test('the scripts use the names the shell uses', needsNative, () => {
    assert.equal(native.description_line, descriptionLine);
    assert.equal(native.ready_message, readyMessage);
    assert.equal(native.drag_message, dragMessage);
    const {page} = servedPage();
    assert.equal(typeof page[native.post_function], 'function');
    assert.equal(typeof page[native.bridge_root].main.App.Greet, 'function');
    assert.equal(typeof page[native.receive_function], 'function');
    assert.equal(native.description_variable in page, false);
  });

  test('the ready answer arms window dragging', needsNative, () => {
    const page = servedPage();
    page.run(native.ready_script);
    const ready = JSON.parse(native.ready_script.slice(native.ready_script.indexOf('(') + 1, -2));
    const area = element({style: {[ready.drag.property]: ready.drag.value}});
    page.fire('mousedown', {target: area, button: 0, buttons: 1, detail: 1});
    page.fire('mousemove', {target: area, buttons: 1});
    assert.deepEqual(page.posted, [readyMessage, dragMessage]);
  });

  test('Greet resolves with the name unchanged', needsNative, async () => {
    const names = ['World', '', ' spaced ', '"quotes" \'single\'', '<b>&amp;</b></script>', 'a\nb\r\n',
      'line\u2028separator\u2029', '100% %s %d', 'Ñandú 😀'];
    const page = servedPage();
    const Greet = page.page.tolquen.main.App.Greet;
    const calls = names.map((name) => Greet(name));
    const nothing = [Greet(null), Greet(undefined)];
    answerNatively(page);
    for (let i = 0; i < names.length; i++) {
      assert.deepEqual(await state(calls[i]), {value: `Hello ${names[i]}, It's show time!`});
    }
    for (const call of nothing) {
      assert.deepEqual(await state(call), {value: "Hello , It's show time!"});
    }
  });

  test('calls the shell refuses or cannot read still settle', needsNative, async () => {
    const page = servedPage();
    const Greet = page.page.tolquen.main.App.Greet;
    let deep = 'x';
    for (let i = 0; i < 70; i++) {
      deep = [deep];
    }
    const lone = [Greet('\uD800'), Greet('a\uDC00b'), Greet('\uD83D\uDE00')];
    const big = Greet('x'.repeat(16 << 20));
    const nested = Greet(deep);
    answerNatively(page);
    assert.deepEqual(await state(lone[0]), {value: "Hello \uFFFD, It's show time!"});
    assert.deepEqual(await state(lone[1]), {value: "Hello a\uFFFDb, It's show time!"});
    assert.deepEqual(await state(lone[2]), {value: "Hello \uD83D\uDE00, It's show time!"});
    assert.match((await state(big)).error, /^invalid call message: message of \d+ bytes is over the limit$/);
    assert.deepEqual(await state(nested), {error: 'invalid call message: message nested more than 64 levels deep'});
  });

  test('Greet rejects wrong arguments with plain texts', needsNative, async () => {
    const page = servedPage();
    const Greet = page.page.tolquen.main.App.Greet;
    const none = Greet();
    const two = Greet('World', undefined);
    const wrong = [Greet(5), Greet(true), Greet({}), Greet([])];
    answerNatively(page);
    assert.deepEqual(await state(none),
      {error: "error parsing arguments: received 0 arguments to method 'main.App.Greet', expected 1"});
    assert.deepEqual(await state(two),
      {error: "error parsing arguments: received 2 arguments to method 'main.App.Greet', expected 1"});
    for (const call of wrong) {
      const outcome = await state(call);
      assert.equal(typeof outcome.error, 'string');
      assert.ok(outcome.error.startsWith('error parsing arguments: '), outcome.error);
    }
  });
});
