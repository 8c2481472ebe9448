// Small helpers for the page's parts: making elements, and the wording of sizes and times.
'use strict';

const ui = {
  el(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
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
    return value.toFixed(value < 10 ? 2 : 1) + ' ' + units[unit] + ' (' + bytes.toLocaleString('en') + ' bytes)';
  },

  // h:mm:ss, with as many decimals as `decimals` asks.
  time(seconds, decimals = 0) {
    const whole = Math.floor(seconds);
    const h = Math.floor(whole / 3600);
    const m = Math.floor((whole % 3600) / 60);
    const s = seconds - h * 3600 - m * 60;
    const sText = s.toFixed(decimals).padStart(decimals > 0 ? 3 + decimals : 2, '0');
    return h + ':' + String(m).padStart(2, '0') + ':' + sText;
  },
};
