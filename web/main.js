// The page: choosing recordings (choosing.js), a card for each (cards.js), and the controls
// shared by every recording: "Convert all" and where outputs go.
import * as converter from './converter.js';
import { announce, el } from './dom.js';
import { attachChoosers, attachDropping } from './choosing.js';
import { busy, entries, removeAll } from './cards.js';
import { onChange } from './changes.js';
import { conversionFormats, convert } from './jobs.js';
import { attachLook } from './look.js';
import { chooseFolder, chosenFolder } from './outputs.js';
import { canWriteFolders } from './capabilities.js';
import { startReading } from './reading.js';
import { plural } from './words.js';

const element = (id) => document.getElementById(id);

async function convertAll(format) {
  for (const entry of entries) {
    if (entry.checks?.[format].ok) await convert(entry, format);
  }
}

// A "Convert all" button for each format the program converts to.
const convertAllButtons = new Map();

function addConvertAll() {
  for (const { name: format } of conversionFormats()) {
    const control = el('button');
    control.type = 'button';
    control.addEventListener('click', () => convertAll(format));
    element('print').before(control);
    convertAllButtons.set(format, control);
  }
}

// "Convert all" appears once a recording converts; the folder line once there is a recording.
function updateSharedControls() {
  for (const { name: format, label } of conversionFormats()) {
    const control = convertAllButtons.get(format);
    const convertible = entries.filter((entry) => entry.checks?.[format].ok).length;
    control.disabled = busy() || convertible === 0;
    control.textContent = 'Convert all to ' + label + ' (' + plural(convertible, 'recording') + ')';
  }
  element('all').hidden = entries.length === 0;
  showWhere();
}

function showWhere() {
  const section = element('where-text').parentElement;
  section.hidden = entries.length === 0;
  const change = element('change-folder');
  if (!canWriteFolders()) {
    element('where-text').textContent = 'Each output is saved as a download. Downloads keep no ' +
      'folders: where two recordings would give outputs of one name, the second is numbered, ' +
      'and the page says so.';
    change.hidden = true;
    return;
  }
  change.hidden = false;
  const folder = chosenFolder();
  if (folder) {
    element('where-text').textContent = 'Outputs go into the folder “' + folder.name + '”' +
      (entries.some((entry) => entry.folder) ? ', recordings from a folder under their paths in it.' : '.');
    change.textContent = 'Change folder…';
  } else {
    element('where-text').textContent = 'Outputs go into a folder you choose, asked for at the first conversion.';
    change.textContent = 'Choose the output folder…';
  }
}

function attachSharedControls() {
  element('change-folder').addEventListener('click', async () => {
    try {
      const folder = await chooseFolder();
      announce('Outputs go into the folder ' + folder.name + '.');
    } catch (error) {
      if (error.name !== 'AbortError') announce('unable to use that folder: ' + error.message);
    }
    showWhere();
  });
  element('remove-all').addEventListener('click', () => {
    removeAll();
    // Gone with the last card: the keyboard goes back to the choosers.
    if (element('all').hidden) element('choose-files').focus();
  });
  element('print').addEventListener('click', () => window.print());
  onChange(updateSharedControls);
}

attachLook(element('look'));
attachChoosers();
attachDropping();
attachSharedControls();
startReading();
converter.start().then(() => {
  addConvertAll();
  element('version').textContent = 'tracecvt ' + converter.library.version;
});
