// The page's side of the web host (linked in front of the program's glue):
// the canvas, the keys, the speaker, the browser's storage, the end of the
// run. The page (index.html) defines Module with `canvas`, `status` and
// `end` elements before it loads korvel.js.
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
  K.saves = 0;
  K.firstFrameMs = null;
  page.preRun = page.preRun || [];
  page.preRun.push(function () {
    if (K.keyScript) FS.writeFile('/korvel-keys', K.keyScript);
  });

  // --- Storage ---------------------------------------------------------------
  function syncfs(populate) {
    return new Promise(function (resolve) {
      FS.syncfs(populate, function (err) {
        if (err) console.warn('korvel: browser storage: ' + err);
        resolve();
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
  K.sync = function () {
    return syncfs(false).then(function () {
      K.saves++;
      if (page.onSaved) page.onSaved();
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
  var queue = [];
  K.pushKey = function (key, modifiers) {
    queue.push({ key: key, modifiers: modifiers });
    if (K.wake) K.wake();
  };
  K.nextKey = function (buffer, size) {
    if (queue.length === 0) return -1;
    var e = queue.shift();
    stringToUTF8(e.key, buffer, size);
    return e.modifiers;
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
  function fit() {
    var canvas = page.canvas;
    var box = canvas.parentElement;
    var width = box.clientWidth;
    var height = Math.max(200, window.innerHeight - box.getBoundingClientRect().top - 56);
    // 4:3 (a VGA monitor's shape for both modes): v display rows per canvas
    // row, a whole v where it fits, so every row is as high as the next.
    var rows = canvas.height;
    var v = Math.min(height / rows, (width * 3) / (4 * rows));
    if (v >= 1) v = Math.floor(v);
    canvas.style.height = Math.round(rows * v) + 'px';
    canvas.style.width = Math.round((rows * v * 4) / 3) + 'px';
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
    if (K.firstFrameMs === null) K.firstFrameMs = performance.now();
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
