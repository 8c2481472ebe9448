// The surfaces the painter draws on, each with the same small drawing API, in the surface's own
// px (CSS px times `ratio`):
//
//   ratio                                 device px per CSS px
//   rect(x, y, width, height, color)      a filled rectangle
//   line(points, color, { width, dash })  a line through [x, y] points
//   text(x, y, words, style)              words from (x, y): style { color, size (px), weight,
//                                         align ('left', 'right'), baseline ('alphabetic',
//                                         'middle') }
//   measure(words, style)                 how wide `words` are, in the surface's px
//   group(name, draw)                     what draw() draws, as one part named `name`
//
// A canvas's 2D context, or an SVG built as text, writing in the font family `family` (CSS).
// Colours are CSS colours (the stylesheet's).

// A style's font, as CSS and a canvas say it.
export function fontOf({ size, weight = '' }, family) {
  return (weight ? weight + ' ' : '') + size + 'px ' + family;
}

export function canvasSurface(context, ratio, family) {
  // The context's state as last set here: setting a colour or a font parses it, thousands of
  // times a paint otherwise.
  const set = {};
  const put = (property, value) => {
    if (set[property] === value) return;
    context[property] = value;
    set[property] = value;
  };
  return {
    ratio,
    rect(x, y, width, height, color) {
      put('fillStyle', color);
      context.fillRect(x, y, width, height);
    },
    line(points, color, { width = 1, dash = null } = {}) {
      put('strokeStyle', color);
      put('lineWidth', width);
      context.setLineDash(dash ?? []);
      context.beginPath();
      points.forEach(([x, y], index) => (index ? context.lineTo(x, y) : context.moveTo(x, y)));
      context.stroke();
      context.setLineDash([]);
    },
    text(x, y, words, style) {
      put('font', fontOf(style, family));
      put('fillStyle', style.color);
      put('textAlign', style.align ?? 'left');
      put('textBaseline', style.baseline ?? 'alphabetic');
      context.fillText(words, x, y);
    },
    measure(words, style) {
      put('font', fontOf(style, family));
      return context.measureText(words).width;
    },
    group(name, draw) {
      draw();
    },
  };
}

// An SVG whose user units are the surface's px; `measure(words, font)` measures text as a
// canvas would (the same font). Rectangles of one colour drawn one after another become one
// path. markup() gives the SVG, `width` x `height` CSS px, titled `title`.
export function svgSurface(ratio, family, measure) {
  const parts = [];
  let run = null;
  const flush = () => {
    if (!run) return;
    parts.push(run.count === 1 ? `<rect x="${run.x}" y="${run.y}" width="${run.width}" height="${run.height}"${paint('fill', run.color)}/>`
      : `<path d="${run.d}"${paint('fill', run.color)}/>`);
    run = null;
  };
  return {
    ratio,
    rect(x, y, width, height, color) {
      const [left, top, wide, tall] = [x, y, width, height].map(rounded);
      if (!(wide > 0 && tall > 0)) return;
      const d = `M${left} ${top}h${wide}v${tall}h${-wide}Z`;
      if (run && run.color === color) {
        run.d += d;
        run.count++;
        return;
      }
      flush();
      run = { color, d, count: 1, x: left, y: top, width: wide, height: tall };
    },
    line(points, color, { width = 1, dash = null } = {}) {
      flush();
      const d = points.map(([x, y], index) => (index ? 'L' : 'M') + rounded(x) + ' ' + rounded(y)).join('');
      parts.push(`<path d="${d}" fill="none"${paint('stroke', color)} stroke-width="${rounded(width)}"` +
        (dash ? ` stroke-dasharray="${dash.map(rounded).join(' ')}"` : '') + '/>');
    },
    text(x, y, words, style) {
      flush();
      const anchor = { right: ' text-anchor="end"', center: ' text-anchor="middle"' }[style.align] ?? '';
      const baseline = style.baseline === 'middle' ? ' dominant-baseline="central"' : '';
      parts.push(`<text x="${rounded(x)}" y="${rounded(y)}" font-size="${rounded(style.size)}"` +
        (style.weight ? ` font-weight="${style.weight}"` : '') + anchor + baseline + paint('fill', style.color) + `>${escaped(words)}</text>`);
    },
    measure(words, style) {
      return measure(words, fontOf(style, family));
    },
    group(name, draw) {
      flush();
      parts.push(`<g class="${escaped(name)}">`);
      draw();
      flush();
      parts.push('</g>');
    },
    markup({ width, height, title }) {
      flush();
      return `<svg xmlns="http://www.w3.org/2000/svg" width="${rounded(width)}" height="${rounded(height)}" ` +
        `viewBox="0 0 ${rounded(width * ratio)} ${rounded(height * ratio)}" font-family="${escaped(family)}">\n` +
        `<title>${escaped(title)}</title>\n${parts.join('\n')}\n</svg>\n`;
    },
  };
}

function rounded(value) {
  return Math.round(value * 100) / 100;
}

// A colour as SVG attributes: a translucent one (rgba) as its colour and its opacity, which
// every SVG reader takes.
function paint(attribute, color) {
  const parts = /^rgba\(\s*([\d.]+)[\s,]+([\d.]+)[\s,]+([\d.]+)\s*[,/]\s*([\d.]+%?)\s*\)$/.exec(color);
  if (!parts) return ` ${attribute}="${escaped(color)}"`;
  const [, red, green, blue, alpha] = parts;
  const opacity = alpha.endsWith('%') ? Number(alpha.slice(0, -1)) / 100 : Number(alpha);
  return ` ${attribute}="rgb(${red}, ${green}, ${blue})" ${attribute}-opacity="${opacity}"`;
}

// Text as XML holds it: its markup characters escaped, and the characters XML cannot hold at
// all (controls, which a label read from CSV may have) left out.
function escaped(words) {
  return String(words).replace(/[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]/g, '').replace(/[&<>"]/g, (char) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[char]);
}
