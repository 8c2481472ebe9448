// Small helpers for the page's parts: making elements, the wording of sizes, times and
// durations, the ticks of a time axis, and the announcements of the page's live region.
'use strict';

const ui = {
  el(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  },

  // Text for assistive technologies alone, inside a visible element.
  hiddenText(text) {
    return ui.el('span', 'visually-hidden', text);
  },

  size(bytes) {
    const units = ['bytes', 'KiB', 'MiB', 'GiB', 'TiB'];
    let value = bytes;
    let unit = 0;
    while (value >= 1024 && unit < units.length - 1) {
      value /= 1024;
      unit++;
    }
    if (unit === 0) return value + ' bytes';
    return value.toFixed(value < 10 ? 2 : 1) + ' ' + units[unit] + ' (' + ui.count(bytes) + ' bytes)';
  },

  count(number) {
    return number.toLocaleString('en');
  },

  // h:mm:ss with `decimals` decimals of seconds, rounded once, so that 59.9999 s with three
  // decimals reads 0:01:00.000, never 0:00:60.000.
  time(seconds, decimals = 0) {
    return ui.clock(Math.round(seconds * 10 ** decimals), decimals);
  },

  // A whole number of units of 10^-decimals seconds as h:mm:ss.fff.
  clock(units, decimals) {
    const scale = 10 ** decimals;
    const whole = Math.floor(units / scale);
    const fraction = units - whole * scale;
    const h = Math.floor(whole / 3600);
    const m = Math.floor((whole % 3600) / 60);
    const s = whole % 60;
    const text = h + ':' + String(m).padStart(2, '0') + ':' + String(s).padStart(2, '0');
    return decimals > 0 ? text + '.' + String(fraction).padStart(decimals, '0') : text;
  },

  // A stretch's length: seconds below a minute ("2.500 s"), h:mm:ss.fff above.
  length(seconds, decimals) {
    const units = Math.round(seconds * 10 ** decimals);
    return units < 60 * 10 ** decimals ? (units / 10 ** decimals).toFixed(decimals) + ' s' : ui.clock(units, decimals);
  },

  // A recording's length: its time to the millisecond, with its frames; frames alone without
  // a positive frequency.
  duration(frames, frequency) {
    if (frequency > 0) return ui.time(frames / frequency, 3) + ' (' + ui.count(frames) + ' frames)';
    return ui.count(frames) + ' frames (no positive frequency to give a time)';
  },

  // The moment of frame `frame`: its time to the millisecond (or finer where the frequency
  // asks for it) and its number.
  moment(frame, frequency) {
    if (!(frequency > 0)) return 'frame ' + ui.count(frame);
    return ui.time(frame / frequency, ui.momentDecimals(frequency)) + ' (frame ' + ui.count(frame) + ')';
  },

  // Milliseconds, or as many decimals as tell one frame from the next at this frequency.
  momentDecimals(frequency) {
    return Math.min(6, Math.max(3, Math.ceil(Math.log10(frequency))));
  },

  // The steps a time axis may take, each with the decimals that print its multiples exactly:
  // 1, 2 and 5 times a power of ten of seconds below a minute, then round minutes and hours.
  timeSteps: (() => {
    const steps = [];
    for (let power = -6; power <= 1; power++) {
      for (const factor of [1, 2, 5]) {
        steps.push({ units: factor, decimals: Math.max(0, -power), seconds: factor * 10 ** power });
      }
    }
    for (const seconds of [60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400]) {
      steps.push({ units: seconds, decimals: 0, seconds });
    }
    // Scaled to whole units: 0.05 s is 5 units of 0.01 s.
    for (const step of steps) {
      if (step.seconds < 1) step.units = Math.round(step.seconds * 10 ** step.decimals);
      else step.units = step.seconds;
    }
    return steps;
  })(),

  // The ticks of an axis over frames [first, last) drawn `width` pixels wide: their frames
  // (fractional where a tick falls between frames) and labels, at least `spacing(label)` pixels
  // apart. Times where the frequency is positive, frame numbers otherwise.
  ticks(first, last, width, frequency, spacing) {
    const framesPerPixel = (last - first) / width;
    if (!(frequency > 0)) return ui.frameTicks(first, last, framesPerPixel, spacing);
    const start = first / frequency;
    const end = last / frequency;
    const fits = (step) => step.seconds * frequency / framesPerPixel >=
      spacing(ui.clock(Math.round(end * 10 ** step.decimals), step.decimals));
    let step = ui.timeSteps.find(fits);
    for (let days = 2; !step; days *= 2) {
      // Longer than the steps go: whole days.
      const candidate = { units: days * 86400, decimals: 0, seconds: days * 86400 };
      if (fits(candidate)) step = candidate;
    }
    const scale = 10 ** step.decimals;
    const ticks = [];
    for (let unit = Math.ceil(start * scale / step.units - 1e-6) * step.units; unit < end * scale; unit += step.units) {
      ticks.push({ frame: (unit / scale) * frequency, label: ui.clock(unit, step.decimals) });
    }
    return ticks;
  },

  frameTicks(first, last, framesPerPixel, spacing) {
    let step = 1;
    for (let power = 1; ; power *= 10) {
      const found = [1, 2, 5].find((factor) => factor * power / framesPerPixel >= spacing(String(last)));
      if (found) {
        step = found * power;
        break;
      }
    }
    const ticks = [];
    for (let frame = Math.ceil(first / step) * step; frame < last; frame += step) {
      ticks.push({ frame, label: String(frame) });
    }
    return ticks;
  },

  // Says `message` through the page's live region, for screen readers: each message is a new
  // paragraph, so that one said twice, or several at once, are all said; each goes after a
  // while.
  announce(message) {
    const region = document.getElementById('announcer');
    const said = ui.el('p', '', message);
    region.append(said);
    setTimeout(() => said.remove(), 20000);
  },
};
