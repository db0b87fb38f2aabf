// The program's screen in a browser: a terminal of 80 x 25 cells on the
// connection's WebSocket. The program's bytes come as binary messages and
// its tones as text ones ({"tone":[hz,ms]}); the keys and the mouse go back
// as binary messages, and the terminal's size as a text one
// ({"cols":80,"rows":25}).
(function () {
  'use strict';

  const status = document.getElementById('status');
  const term = new Terminal({
    cols: 80,
    rows: 25,
    scrollback: 0,
    fontFamily: 'monospace',
    fontSize: 16,
    // The PC's sixteen colours, as its text modes show them.
    theme: {
      background: '#000000', foreground: '#aaaaaa', cursor: '#aaaaaa',
      black: '#000000', red: '#aa0000', green: '#00aa00', yellow: '#aa5500',
      blue: '#0000aa', magenta: '#aa00aa', cyan: '#00aaaa', white: '#aaaaaa',
      brightBlack: '#555555', brightRed: '#ff5555', brightGreen: '#55ff55',
      brightYellow: '#ffff55', brightBlue: '#5555ff', brightMagenta: '#ff55ff',
      brightCyan: '#55ffff', brightWhite: '#ffffff',
    },
  });
  // The program draws its own pixels in sixel where it may: each picture
  // placed at the cursor, on the cells it covers (sixel scrolling on: with it
  // off, a picture would be drawn from the screen's top left corner).
  if (typeof ImageAddon !== 'undefined') {
    term.loadAddon(new ImageAddon.ImageAddon({ sixelScrolling: true, iipSupport: false }));
  }
  term.open(document.getElementById('terminal'));
  // The cells made a whole number of pixels wide, the font's size changed a
  // little to that end: the image add-on tells the program its cells in
  // whole pixels, and the program's pictures, made to that size, would
  // drift across cells of a fractional width (a 16 px monospace font's are
  // some 9.6 px) and spill into the cells beside them.
  const screen = document.querySelector('#terminal .xterm-screen');
  for (let tries = 0; tries < 3; tries++) {
    const across = screen.getBoundingClientRect().width / term.cols;
    if (!(across > 0) || Math.abs(across - Math.round(across)) < 0.01) {
      break;
    }
    term.options.fontSize = term.options.fontSize * Math.round(across) / across;
  }
  term.focus();

  const url = new URL('session', window.location.href);
  url.protocol = url.protocol === 'https:' ? 'wss:' : 'ws:';
  const socket = new WebSocket(url);
  socket.binaryType = 'arraybuffer';
  const encoder = new TextEncoder();

  function send(bytes) {
    if (socket.readyState === WebSocket.OPEN) {
      socket.send(bytes);
    }
  }
  function tellSize() {
    if (socket.readyState === WebSocket.OPEN) {
      socket.send(JSON.stringify({ cols: term.cols, rows: term.rows }));
    }
  }

  // The speaker, one voice as on the PC: a new tone ends the one sounding.
  // Browsers let a page sound only once its caller has pressed a key or
  // clicked; the tones before that are not heard.
  let audio = null;
  let voice = null;
  function allowSound() {
    if (audio === null && typeof AudioContext !== 'undefined') {
      audio = new AudioContext();
    }
    if (audio !== null && audio.state === 'suspended') {
      audio.resume();
    }
  }
  function playTone(hz, ms) {
    if (audio === null || audio.state !== 'running') {
      return;
    }
    const now = audio.currentTime;
    if (voice !== null) {
      voice.stop(now);
      voice = null;
    }
    if (hz <= 0 || ms <= 0) {
      return;
    }
    const oscillator = audio.createOscillator();
    const gain = audio.createGain();
    oscillator.type = 'square';
    oscillator.frequency.value = Math.min(hz, audio.sampleRate / 2);
    gain.gain.value = 0.15;
    oscillator.connect(gain).connect(audio.destination);
    oscillator.start(now);
    oscillator.stop(now + ms / 1000);
    oscillator.onended = function () {
      if (voice === oscillator) {
        voice = null;
      }
    };
    voice = oscillator;
  }
  document.addEventListener('keydown', allowSound, true);
  document.addEventListener('mousedown', allowSound, true);

  socket.onopen = function () {
    status.textContent = '';
    tellSize();
  };
  socket.onmessage = function (event) {
    if (typeof event.data !== 'string') {
      term.write(new Uint8Array(event.data));
      return;
    }
    let message = null;
    try {
      message = JSON.parse(event.data);
    } catch (e) {
      return;
    }
    if (message !== null && Array.isArray(message.tone) && message.tone.length === 2) {
      playTone(Number(message.tone[0]), Number(message.tone[1]));
    }
  };
  socket.onclose = function () {
    term.options.disableStdin = true;
    status.textContent = 'The connection has closed.';
  };

  // A key's bytes as UTF-8; the mouse's reports that are bytes, as they are.
  term.onData(function (data) {
    send(encoder.encode(data));
  });
  term.onBinary(function (data) {
    send(Uint8Array.from(data, function (c) { return c.charCodeAt(0) & 0xff; }));
  });
  term.onResize(tellSize);
})();
