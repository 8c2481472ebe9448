// The names the page's outputs take: the program's name for each (where a browser would change
// it, as the browser would keep it), in the folder its recording came from, made unique among
// the other recordings' outputs; and a recording converted again takes its own name again.
import { safeName } from './outputs.js';
import { canWriteFolders } from './capabilities.js';

// Each path taken, with its owner's key and kind and the name it wanted.
const taken = new Map();

// The path of an output of kind `kind` (a format, or a stretch's) of the recording whose key is
// `key` (any value of its own) and folder `folder`, for the program's name `program`: its
// own from an earlier output of that kind, or a new one. Downloads keep no folders, so there
// the name alone is made unique. { path, wanted, program }.
export function outputPath(key, folder, kind, program) {
  const mine = [...taken].find(([, owner]) => owner.key === key && owner.kind === kind);
  if (mine) return { path: mine[0], wanted: mine[1].wanted, program };
  const wanted = safeName(program);
  const folders = canWriteFolders() && folder ? folder + '/' : '';
  const dot = wanted.lastIndexOf('.');
  let path = folders + wanted;
  for (let number = 2; taken.has(path); number++) {
    path = folders + wanted.slice(0, dot) + ' (' + number + ')' + wanted.slice(dot);
  }
  taken.set(path, { key, kind, wanted });
  return { path, wanted, program };
}

// What a status says of an output's name beyond "wrote PATH": why it differs from the
// program's.
export function nameNote({ path, wanted, program }) {
  const notes = [];
  if (wanted !== program) notes.push('the program would name it ' + program + ', which browsers hide or rename');
  if (path.split('/').pop() !== wanted) notes.push('another recording\'s output is already named ' + wanted);
  return notes.length ? ' (' + notes.join('; ') + ')' : '';
}
