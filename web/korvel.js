// The page's side of the web host (linked in front of the program's glue):
// the canvas, the keys, taps and swipes, the speaker, the browser's
// storage, the screen in words, the end of the run. The page (index.html)
// defines Module with its `canvas` and its handlers before it loads
// korvel.js.
(function () {
  var page = Module;
  var K = {};
  page.korvel = K;

  // --- Test mode: ?keys=<script> plays a key script on the virtual clock ---
  var query = new URLSearchParams(location.search);
  K.keyScript = query.get('keys');
  K.snapshots = {};
  K.snapshotOrder = [];
  K.done = false;
  K.exitCode = null;
  K.report = '';
  K.saves = 0;  // the form's saves
  K.stores = 0;  // every file stored, the form's saves among them
  K.savedForms = [];
  K.firstFrameMs = null;
  K.keyToFrameMs = [];  // for each key that changed the picture: how soon the change was on the canvas
  page.preRun = page.preRun || [];
  page.preRun.push(function () {
    if (K.keyScript) FS.writeFile('/korvel-keys', K.keyScript);
  });

  // --- Storage ---------------------------------------------------------------
  function syncfs(populate) {
    return new Promise(function (resolve) {
      FS.syncfs(populate, function (err) {
        if (err) console.warn('korvel: browser storage: ' + err);
        resolve(err);
      });
    });
  }
  K.folder = '/desk';
  K.mount = function (folder) {
    K.folder = folder;
    FS.mkdir(folder);
    FS.mount(IDBFS, {}, folder);
    return syncfs(true);
  };
  // `savedForm`: the form file's name when the write was the form's save.
  K.sync = function (savedForm) {
    return syncfs(false).then(function (err) {
      if (err) {
        if (page.onStoreFailed) page.onStoreFailed(savedForm, String(err));
        return;
      }
      K.stores++;
      if (!savedForm) return;
      K.saves++;
      K.savedForms.push(savedForm);
      if (page.onSaved) page.onSaved(savedForm);
    });
  };
  K.readFile = function (name) {
    try {
      return FS.readFile(K.folder + '/' + name);
    } catch (e) {
      return null;
    }
  };

  // --- Waiting: a timeout, cut short by a key -------------------------------
  K.wake = null;
  K.wait = function (ms) {
    return new Promise(function (resolve) {
      var timer = 0;
      function done() {
        clearTimeout(timer);
        K.wake = null;
        resolve();
      }
      K.wake = done;
      timer = setTimeout(done, ms);
    });
  };

  // --- Keys ------------------------------------------------------------------
  // One queue of keys and taps, in the order they came. A tap travels as
  // "x y" in the picture's pixels with the flag kTap (web_keys.h).
  var kTap = 256;
  var queue = [];
  var keyAtMs = null;
  function push(entry) {
    queue.push(entry);
    if (keyAtMs === null) keyAtMs = performance.now();
    if (K.wake) K.wake();
  }
  K.pushKey = function (key, modifiers) {
    push({ key: key, modifiers: modifiers });
  };
  // Typed text (the phone's keyboard, an input method): one key a character
  // as the reader sees one, composed first ("e" and an accent make one).
  K.pushText = function (text) {
    text = text.normalize('NFC');
    var parts = typeof Intl !== 'undefined' && Intl.Segmenter
      ? Array.from(new Intl.Segmenter().segment(text), function (s) { return s.segment; })
      : Array.from(text);
    parts.forEach(function (c) { push({ key: c, modifiers: 0 }); });
  };
  K.pushTap = function (x, y) {
    push({ key: x + ' ' + y, modifiers: kTap });
  };
  K.nextKey = function (buffer, size) {
    if (queue.length === 0) return -1;
    var e = queue.shift();
    stringToUTF8(e.key, buffer, size);
    return e.modifiers;
  };

  // --- Touch on the picture ---------------------------------------------------
  // A swipe moves a line (Up or Down) for each text line's height the finger
  // travels, the page following the finger; a touch that hardly moves is a
  // tap at its point of the picture, which the host turns into keys.
  var touch = null;
  var kTapSlop = 10;  // CSS pixels
  K.touchStart = function (e) {
    touch = { id: e.pointerId, x: e.clientX, y: e.clientY, lines: 0, moved: false, mouse: e.pointerType === 'mouse' };
    try {
      e.currentTarget.setPointerCapture(e.pointerId);
    } catch (err) {
      // the pointer has gone already
    }
  };
  K.touchMove = function (e) {
    if (!touch || e.pointerId !== touch.id) return;
    var dx = e.clientX - touch.x;
    var dy = e.clientY - touch.y;
    if (Math.abs(dx) > kTapSlop || Math.abs(dy) > kTapSlop) touch.moved = true;
    if (touch.mouse) return;
    var line = page.canvas.getBoundingClientRect().height / 25;
    var n = Math.trunc(dy / line);
    for (; touch.lines < n; touch.lines++) K.pushKey('ArrowUp', 0);
    for (; touch.lines > n; touch.lines--) K.pushKey('ArrowDown', 0);
  };
  // True when the touch was a tap on the picture.
  K.touchEnd = function (e) {
    if (!touch || e.pointerId !== touch.id) return false;
    var tap = !touch.moved;
    touch = null;
    if (!tap) return false;
    var canvas = page.canvas;
    var r = canvas.getBoundingClientRect();
    var x = Math.floor(((e.clientX - r.left) * canvas.width) / r.width);
    var y = Math.floor(((e.clientY - r.top) * canvas.height) / r.height);
    if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height) return false;
    K.pushTap(x, y);
    return true;
  };
  K.touchCancel = function () {
    touch = null;
  };

  // --- The speaker: a square wave --------------------------------------------
  var audio = null;
  var oscillator = null;
  var gain = null;
  var toneHz = 0;
  K.startAudio = function () {
    if (audio) {
      if (audio.state === 'suspended') audio.resume();
      return;
    }
    var Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return;
    audio = new Context();
    oscillator = audio.createOscillator();
    oscillator.type = 'square';
    gain = audio.createGain();
    gain.gain.value = 0;
    oscillator.connect(gain);
    gain.connect(audio.destination);
    oscillator.start();
    K.tone(toneHz);
  };
  K.tones = [];  // every tone asked for, 0 for silence (the tests read it)
  K.audio = function () {
    return audio ? { type: oscillator.type, state: audio.state } : null;
  };
  K.tone = function (hertz) {
    if (hertz !== toneHz) K.tones.push(hertz);
    toneHz = hertz;
    if (!audio) return;
    var t = audio.currentTime;
    if (hertz > 0) oscillator.frequency.setValueAtTime(hertz, t);
    gain.gain.setValueAtTime(hertz > 0 ? 0.08 : 0, t);
  };

  // --- Frames: at most one a display refresh ---------------------------------
  var image = null;
  var scheduled = false;
  var fresh = false;
  // A phone's screen, or a window as narrow: the picture as large as fits.
  function small() {
    return window.innerWidth < 700 || matchMedia('(any-pointer: coarse)').matches || navigator.maxTouchPoints > 0;
  }
  function fit() {
    var canvas = page.canvas;
    var box = canvas.parentElement;
    var width = box.clientWidth;
    // Below the picture: the bar of keys when shown, and the bar with the
    // status unless the screen is too low for both (it is then scrolled to).
    var keys = document.getElementById('keys');
    var under = keys && !keys.hidden ? keys.offsetHeight : 0;
    var bar = document.getElementById('bar');
    if (bar && window.innerHeight >= 600) under += bar.offsetHeight;
    var height = Math.max(120, window.innerHeight - box.getBoundingClientRect().top - under - 4);
    // 4:3 (a VGA monitor's shape for both modes): v display rows per canvas
    // row. On a large screen a whole v where it fits, so every row is as
    // high as the next; on a phone the largest that fits.
    var rows = canvas.height;
    var v = Math.min(height / rows, (width * 3) / (4 * rows));
    if (v >= 1 && !small()) v = Math.floor(v);
    canvas.style.height = Math.floor(rows * v) + 'px';
    canvas.style.width = Math.floor((rows * v * 4) / 3) + 'px';
  }
  K.fit = fit;
  function show() {
    scheduled = false;
    if (!fresh) return;
    fresh = false;
    var canvas = page.canvas;
    if (canvas.width !== image.width || canvas.height !== image.height) {
      canvas.width = image.width;
      canvas.height = image.height;
      fit();
    }
    canvas.getContext('2d').putImageData(image, 0, 0);
    var now = performance.now();
    if (K.firstFrameMs === null) K.firstFrameMs = now;
    if (keyAtMs !== null) {
      if (K.keyToFrameMs.length >= 100) K.keyToFrameMs.shift();
      K.keyToFrameMs.push(now - keyAtMs);
      keyAtMs = null;
    }
  }
  K.frame = function (pointer, width, height) {
    if (!image || image.width !== width || image.height !== height) image = new ImageData(width, height);
    image.data.set(HEAPU8.subarray(pointer, pointer + width * height * 4));
    fresh = true;
    if (!scheduled) {
      scheduled = true;
      requestAnimationFrame(show);
    }
  };
  // A script's snapshot: the canvas's pixels as RGB, base64.
  K.snapshot = function (name, mode) {
    show();
    var canvas = page.canvas;
    var rgba = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    var rgb = new Uint8Array((rgba.length / 4) * 3);
    for (var i = 0, j = 0; i < rgba.length; i += 4) {
      rgb[j++] = rgba[i];
      rgb[j++] = rgba[i + 1];
      rgb[j++] = rgba[i + 2];
    }
    var text = '';
    for (var k = 0; k < rgb.length; k += 0x8000) text += String.fromCharCode.apply(null, rgb.subarray(k, k + 0x8000));
    K.snapshots[name] = { mode: mode, width: canvas.width, height: canvas.height, rgb: btoa(text) };
    K.snapshotOrder.push(name);
  };

  // --- The screen in words, for screen readers --------------------------------
  // The host sends the screen (web_words.h) whenever its words change; the
  // page shows them once they have stood for a moment, so a window's
  // opening, a menu drawn label by label or a slide says its words once.
  // Polite announcements: a new window's title, the menu's chosen item, the
  // form's field as the cursor comes to it, the map's position.
  K.screen = { kind: 'none', title: '', lines: [] };
  K.announced = [];  // every announcement made (the tests read it)
  var kSettleMs = 120;
  var settleTimer = 0;
  var shown = null;
  K.words = function (json) {
    K.screen = JSON.parse(json);
    clearTimeout(settleTimer);
    settleTimer = setTimeout(render, kSettleMs);
  };
  // The words the page shows are the latest the host sent.
  K.wordsShown = function () {
    return shown === K.screen;
  };
  function element(tag, text, attributes) {
    var e = document.createElement(tag);
    if (text !== undefined) e.textContent = text;
    for (var name in attributes || {}) e.setAttribute(name, attributes[name]);
    return e;
  }
  function menuItems(s) {
    // Rows 3 to the last but one: the items; the label starts at column 11.
    var items = [];
    for (var row = 3; row < s.lines.length; ++row) items.push({ row: row, label: (s.lines[row - 1] || '').trim() });
    return items;
  }
  // The editor's cursor line: its label and its text, split at the field.
  function fieldOf(s) {
    var line = s.lines[s.cursorRow - 1] || '';
    if (s.field < 1) return { label: line.trim(), text: '', line: line };
    return { label: line.slice(0, s.field - 1).replace(/\s+$/, ''), text: line.slice(s.field - 1).trim(), line: line };
  }
  function announce(text) {
    var live = document.getElementById('announce');
    if (!live || !text) return;
    live.textContent = text;
    if (K.announced.length >= 200) K.announced.shift();
    K.announced.push(text);
  }
  function render() {
    var s = K.screen;
    var box = document.getElementById('words-now');
    if (!box) return;
    var before = shown;
    shown = s;
    var fresh = !before || before.kind !== s.kind || before.title !== s.title;
    box.replaceChildren();
    // Out of the form the phone's keyboard goes away: the desk has the focus.
    if (s.kind !== 'editor' && document.activeElement && document.activeElement.id === 'typing' && page.desk) page.desk.focus();
    if (s.kind === 'none') return;
    if (s.title) box.appendChild(element('h2', s.title));
    var say = fresh && s.title ? s.title : '';
    if (s.kind === 'menu') {
      box.appendChild(element('p', (s.lines[0] || '').trim()));
      var list = element('ul', undefined, { role: 'listbox', 'aria-label': s.title || 'Menu' });
      var chosen = '';
      menuItems(s).forEach(function (item) {
        var selected = item.row === s.selectedRow;
        if (selected) chosen = item.label;
        list.appendChild(element('li', item.label, { role: 'option', 'aria-selected': selected ? 'true' : 'false' }));
      });
      box.appendChild(list);
      if (fresh || before.selectedRow !== s.selectedRow) say = (say ? say + ': ' : '') + chosen;
    } else if (s.kind === 'editor') {
      var f = fieldOf(s);
      var lines = element('div', undefined, { role: 'list', 'aria-label': 'The form' });
      s.lines.forEach(function (line, i) {
        if (i + 1 === s.cursorRow && s.field > 0) {
          lines.appendChild(element('div', f.label + ' ' + (f.text || '(empty)'), { role: 'listitem', 'aria-current': 'true' }));
        } else if (line.trim()) {
          lines.appendChild(element('div', line.trim(), i + 1 === s.cursorRow ? { role: 'listitem', 'aria-current': 'true' } : { role: 'listitem' }));
        }
      });
      box.appendChild(lines);
      var field = s.field > 0 ? f.label.replace(/\s*:$/, '') + ': ' + (f.text || 'empty') : f.label;
      box.appendChild(element('p', 'Cursor: ' + field + ', column ' + s.cursorColumn));
      // Said when the cursor comes to a line and when what the line holds
      // has changed (once typing pauses).
      if (fresh || before.cursorRow !== s.cursorRow || before.field !== s.field || fieldOf(before).line !== f.line)
        say = (say ? say + '. ' : '') + field;
    } else if (s.kind === 'map') {
      if (s.position) box.appendChild(element('p', 'Position ' + s.position));
      var boards = element('ul', undefined, { 'aria-label': 'Boards on the map' });
      s.boards.forEach(function (b) { boards.appendChild(element('li', b.name + ' at (' + b.x + ',' + b.y + ')')); });
      box.appendChild(boards);
      if (s.position && (fresh || before.position !== s.position)) say = (say ? say + '. ' : '') + 'Position ' + s.position;
    } else {
      // A page, the board list, the text screen: line by line.
      var text = element('div', undefined, { role: 'document', 'aria-label': s.title || 'Screen' });
      s.lines.forEach(function (line) { if (line.trim()) text.appendChild(element('p', line)); });
      box.appendChild(text);
      if (fresh && s.kind !== 'text') say = s.title + '. ' + (s.lines.find(function (l) { return l.trim(); }) || '');
    }
    if (say) announce(say);
  }

  // --- The end of the run ----------------------------------------------------
  K.ended = function (code, report, failed) {
    failed = failed !== 0;
    K.done = true;
    K.exitCode = code;
    K.report = report;
    K.tone(0);
    if (page.onEnded) page.onEnded(code, report, failed);
  };
})();
