// The page's modules keep to their walls: each exports only what another module imports, none
// writes a global for another to read, and their imports run one way (no cycles).
//
//   node modules_test.mjs          (reads web/, beside tests/)
import fs from 'node:fs';
import path from 'node:path';

const web = path.resolve(new URL('../../web', import.meta.url).pathname);
const modules = fs.readdirSync(web, { recursive: true }).filter((file) => file.endsWith('.js') && !file.includes('node_modules'))
  .map((file) => path.join(web, file));
let failures = 0;
function check(name, ok, detail = '') {
  if (!ok) {
    failures++;
    console.log('FAIL ' + name + (detail ? ': ' + detail : ''));
  }
}

const source = new Map(modules.map((file) => [file, fs.readFileSync(file, 'utf8')]));
const name = (file) => path.relative(web, file);

// Each module's imports: { from, names } (names: the names imported, or those used through
// `import * as x`).
function importsOf(file) {
  const text = source.get(file);
  return [...text.matchAll(/import\s+(\{[^}]*\}|\*\s+as\s+(\w+))\s+from\s+'([^']+)'/g)].map((match) => {
    const from = path.resolve(path.dirname(file), match[3]);
    const names = match[2]
      ? [...text.matchAll(new RegExp('\\b' + match[2] + '\\.(\\w+)', 'g'))].map((use) => use[1])
      : match[1].slice(1, -1).split(',').map((item) => item.trim().split(/\s+as\s+/)[0]).filter(Boolean);
    return { from, names };
  });
}
const imports = new Map(modules.map((file) => [file, importsOf(file)]));
// The tests that check a module's rules against the library's import them too.
const tests = fs.readdirSync(path.dirname(new URL(import.meta.url).pathname)).filter((file) => file.endsWith('.mjs'))
  .map((file) => path.join(path.dirname(new URL(import.meta.url).pathname), file));
for (const file of tests) source.set(file, fs.readFileSync(file, 'utf8'));
for (const file of tests) imports.set(file, importsOf(file));
const importers = [...modules, ...tests];

for (const file of modules) {
  for (const { from } of imports.get(file)) check(`${name(file)} imports a module of the page`, source.has(from), from);
}

// Exported and never imported: a wall with a door nobody uses.
for (const file of modules) {
  for (const match of source.get(file).matchAll(/^export (?:async )?(?:function\*?|const|let|class) (\w+)/gm)) {
    const used = importers.some((other) => imports.get(other).some(({ from, names }) => from === file && names.includes(match[1])));
    check(`${name(file)}'s export ${match[1]} is imported by another module or a test`, used);
  }
}

// Globals: the browser's own may be read; none of the page's is written.
for (const file of modules) {
  const written = [...source.get(file).matchAll(/\b(window|self|globalThis)\.(\w+)\s*=[^=]/g)]
    .filter((match) => !(['worker', 'reader'].some((worker) => name(file) === path.join(worker, 'main.js')) && match[0].startsWith('self.onmessage')));
  check(`${name(file)} writes no global`, written.length === 0, written.map((match) => match[0]).join(', '));
  check(`${name(file)} is a module of its own`, !/^'use strict';/m.test(source.get(file)));
}

// One way: no module imports, through others, itself.
function cycleFrom(file, trail) {
  if (trail.includes(file)) return [...trail.slice(trail.indexOf(file)), file];
  for (const { from } of imports.get(file) ?? []) {
    const found = source.has(from) && cycleFrom(from, [...trail, file]);
    if (found) return found;
  }
  return null;
}
for (const file of modules) {
  const cycle = cycleFrom(file, []);
  check(`${name(file)} is not in an import cycle`, !cycle, cycle?.map(name).join(' -> '));
}

console.log(`${modules.length} modules`);
console.log(failures ? `${failures} FAILED` : 'all passed');
process.exit(failures ? 1 : 0);
