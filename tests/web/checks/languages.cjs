// The page in its reader's language, German or English: the catalogues (src/page/words/)
// hold the same words, and the page and the shell use only theirs and write none of
// their own; the language is the address's ?lang=, else the first of German or English
// among the browser's preferred languages, else English; every word shown, the marker's
// cell, D's summary with its plurals, the tone's words and a failure are then in that
// language, as a German and an English reader would have them said (written out here,
// not made as the page makes them), the document's lang says so, and a link leads to the
// page in the other language.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { check } = require('../suite/registry.cjs');
const { SAID_EVERY, repeat, sleep } = require('../suite/session.cjs');

const SOURCE = path.join(__dirname, '..', '..', '..', 'src');
const WORDS_DIR = path.join(SOURCE, 'page', 'words');
const LANGUAGES = ['en', 'de'];
const OTHER = { en: 'de', de: 'en' };
const SIDE = 400; // the picture's cells a side, in its label
const PRESSES = 5; // presses of Space on one cell: heat that stays warm for seconds
const catalogue = (language) => JSON.parse(fs.readFileSync(path.join(WORDS_DIR, `${language}.json`), 'utf8'));

// What a reader hears, in each language: the cold first cell, the cell after a press,
// one warm place and two, the tone turned on and off.
const HEARD = {
  en: {
    cold: 'column 200, row 200, cold, 0 percent',
    pressed: 'column 200, row 200, at the top of the scale, 100 percent',
    onePlace: (percent) => `Heat in 1 place. The hottest, ${percent} percent, at column 200, `
      + 'row 200. Less than 1 percent of the picture is warm. The heat is spreading and fading.',
    twoPlaces: (percent, x) => `Heat in 2 places. The hottest, ${percent} percent, at column `
      + `${x}, row 200. Less than 1 percent of the picture is warm. The heat is spreading and fading.`,
    toneOn: 'Tone on.',
    toneOff: 'Tone off.',
  },
  de: {
    cold: 'Spalte 200, Zeile 200, kalt, 0 Prozent',
    pressed: 'Spalte 200, Zeile 200, am oberen Ende der Skala, 100 Prozent',
    onePlace: (percent) => `Wärme an einer Stelle. Am heißesten ist es mit ${percent} Prozent `
      + 'in Spalte 200, Zeile 200. Weniger als 1 Prozent des Bildes ist warm. Die Wärme '
      + 'breitet sich aus und klingt ab.',
    twoPlaces: (percent, x) => `Wärme an 2 Stellen. Am heißesten ist es mit ${percent} Prozent `
      + `in Spalte ${x}, Zeile 200. Weniger als 1 Prozent des Bildes ist warm. Die Wärme `
      + 'breitet sich aus und klingt ab.',
    toneOn: 'Ton an.',
    toneOff: 'Ton aus.',
  },
};

// A word's text with the values a page fills in for its own words.
const shownAs = (word) => (typeof word === 'string' ? word : word.other).replaceAll('{side}', String(SIDE));

// The placeholders of a word, of every form.
const placeholders = (word) => [...new Set(
  (typeof word === 'string' ? [word] : Object.values(word)).flatMap((text) => text.match(/\{\w+\}/g) || []),
)].sort();

// Every key the page's files use: in page.js as a string in a call of say or in a list
// named ..._WORDS, in index.html.in and the manifest's template as data-words* and @KEY@,
// in numerics_page.py as words["KEY"] or found[LANGUAGE]["KEY"].
function keysUsed() {
  const read = (...parts) => fs.readFileSync(path.join(SOURCE, '..', ...parts), 'utf8');
  const script = read('src', 'page', 'page.js');
  const used = new Set();
  for (const [, key] of script.matchAll(/\bsay\("(\w+)"/g)) used.add(key);
  for (const [, list] of script.matchAll(/_WORDS = [[{]([^\]}]*)[\]}]/g)) {
    for (const [, key] of list.matchAll(/"(\w+)"/g)) used.add(key);
  }
  for (const [, key] of read('src', 'page', 'index.html.in').matchAll(/\bdata-words(?:-[a-z-]+)?="(\w+)"/g)) used.add(key);
  for (const [, key] of read('src', 'page', 'manifest.webmanifest.in').matchAll(/"@(\w+)@"/g)) {
    if (key !== 'lang') used.add(key);
  }
  for (const match of read('tools', 'generate', 'numerics_page.py').matchAll(/words\["(\w+)"\]|\]\["(\w+)"\]/g)) {
    used.add(match[1] || match[2]);
  }
  used.delete(undefined);
  return used;
}

// The files that must hold no word of the page: the page's script and template, the
// manifest's, and the C++ shell.
function filesWithoutWords() {
  const web = path.join(SOURCE, 'web');
  return [path.join(SOURCE, 'page', 'page.js'), path.join(SOURCE, 'page', 'index.html.in'),
    path.join(SOURCE, 'page', 'manifest.webmanifest.in'),
    ...fs.readdirSync(web).filter((name) => /\.(cpp|h)$/.test(name)).map((name) => path.join(web, name))];
}

check('the catalogues hold the same words, and the page and its shell only theirs', async () => {
  const [en, de] = LANGUAGES.map(catalogue);
  assert.deepEqual(Object.keys(de).sort(), Object.keys(en).sort(), 'the catalogues\' keys differ');
  for (const [language, words] of [['en', en], ['de', de]]) {
    const forms = new Intl.PluralRules(language).resolvedOptions().pluralCategories.sort();
    for (const [key, word] of Object.entries(words)) {
      if (typeof word !== 'string') {
        assert.deepEqual(Object.keys(word).sort(), forms, `${language}: the plural forms of ${key}`);
      }
      assert.deepEqual(placeholders(word), placeholders(en[key]), `${language}: the placeholders of ${key}`);
    }
  }
  const used = keysUsed();
  assert.deepEqual([...used].filter((key) => !(key in en)).sort(), [], 'keys used that no catalogue holds');
  assert.deepEqual(Object.keys(en).filter((key) => !used.has(key)).sort(), [], 'words no file uses');
  // No piece of any word longer than a few letters is written in the page's code.
  const pieces = [en, de].flatMap((words) => Object.values(words))
    .flatMap((word) => (typeof word === 'string' ? [word] : Object.values(word)))
    .flatMap((text) => text.split(/\{\w+\}/)).map((piece) => piece.trim()).filter((piece) => piece.length >= 16);
  for (const file of filesWithoutWords()) {
    const text = fs.readFileSync(file, 'utf8');
    const written = pieces.filter((piece) => text.includes(piece));
    assert.deepEqual(written, [], `${path.relative(SOURCE, file)} writes words of the catalogues`);
  }
});

// The page at url in language: its lang, every word it marks as its own, the link to
// the other language, "How it works" in it; then heard from the keys.
async function checkLanguage(s, url, language) {
  const words = catalogue(language);
  const other = OTHER[language];
  await s.load(url);
  const shown = await s.call('words.js', 'shownWords');
  assert.equal(shown.lang, language, `${url}: the document's lang`);
  assert.ok(shown.shown.length >= 10, `${url}: too few words marked: ${shown.shown.length}`);
  for (const [key, attribute, text] of shown.shown) {
    assert.equal(text, shownAs(words[key]), `${url}: ${attribute || 'the text'} of ${key}`);
  }
  assert.deepEqual(shown.links, [{ text: catalogue(other).language, lang: other, hreflang: other,
    href: `?lang=${other}`, shown: true }], `${url}: the link to the other language`);
  assert.equal(shown.how, language === 'en' ? 'numerics.html' : `numerics-${language}.html`);

  const heard = HEARD[language];
  await s.focusPicture();
  assert.equal(await s.said('valueSaid'), heard.cold, `${url}: the first cell`);
  await sleep(SAID_EVERY + 100);
  await s.press(' ');
  assert.equal(await s.said('valueSaid'), heard.pressed, `${url}: the cell pressed`);
  await s.press(...repeat(' ', PRESSES - 1), 'd');
  let [said, summary] = await s.page('summarySaid');
  assert.equal(said, heard.onePlace(summary.hottestPercent), `${url}: one place`);
  await s.shift(...repeat('ArrowRight', 10));
  await s.press(...repeat(' ', PRESSES), 'd');
  [said, summary] = await s.page('summarySaid');
  assert.equal(said, heard.twoPlaces(summary.hottestPercent, summary.hottestX), `${url}: two places`);
  await s.press('t');
  assert.equal(await s.said(), heard.toneOn, `${url}: T`);
  await s.press('t');
  assert.equal(await s.said(), heard.toneOff, `${url}: T again`);
}

// The page copied without its program, opened from disk at query (?lang=de or none):
// the failure said in language.
async function checkFailure(s, context, query, language) {
  const folder = path.join(context.runDir, 'page-without-program');
  fs.mkdirSync(folder, { recursive: true });
  for (const file of ['index.html', 'page.js', 'favicon.png']) {
    fs.copyFileSync(path.join(context.pageDir, file), path.join(folder, file));
  }
  try {
    await s.driver.goto(`file://${path.join(folder, 'index.html')}${query}`);
    assert.equal(await s.waitForProblem(), catalogue(language).problemLoad, `the failure at "${query}"`);
  } finally {
    fs.rmSync(folder, { recursive: true });
  }
}

check('?lang=de makes the page German and ?lang=en English, whatever the browser\'s language', async (s) => {
  await checkLanguage(s, `${s.url}?lang=de`, 'de');
  await checkLanguage(s, `${s.url}index.html?lang=en`, 'en');
});

check('a failure is said in the language of ?lang=', async (s, context) => {
  context.problemsExpected = true; // the program's request fails
  await checkFailure(s, context, '?lang=de', 'de');
  await checkFailure(s, context, '?lang=en', 'en');
});

// The browser's preferred languages, as a reader sets them; what the page then shows
// without ?lang=, and with the other language asked for.
for (const [languages, language, reader] of [
  ['de-DE,de', 'de', 'German'],
  ['en-US,en', 'en', 'English'],
  ['fr-FR,fr', 'en', 'French'],
  ['fr-CH,fr,de-CH,en', 'de', 'Swiss French, then German'],
]) {
  check(`a browser in ${reader} gets the page in ${language}, and ?lang= the other`, { start: { languages } }, async (s) => {
    assert.equal(await s.call('words.js', 'browserLanguages'), languages, 'the browser\'s languages');
    await checkLanguage(s, s.url, language);
    await s.load(`${s.url}?lang=${OTHER[language]}`);
    assert.equal((await s.call('words.js', 'shownWords')).lang, OTHER[language], '?lang= the other');
  });
  check(`a browser in ${reader} says a failure in ${language}`, { start: { languages } }, async (s, context) => {
    context.problemsExpected = true;
    await checkFailure(s, context, '', language);
  });
}

// "How it works" for the page's readers, in each language: its own text, with the way
// back to the picture in that language and a link to the other.
check('How it works is the readers\' text in each language', async (s) => {
  for (const language of LANGUAGES) {
    const file = language === 'en' ? 'numerics.html' : `numerics-${language}.html`;
    await s.driver.goto(`${s.url}${file}`);
    const shown = await s.page('numerics');
    const text = fs.readFileSync(path.join(SOURCE, 'page', 'how-it-works', `${language}.md`), 'utf8');
    assert.equal(shown.lang, language, file);
    assert.equal(`# ${shown.heading}`, text.split('\n')[0], file);
    const body = shown.text.split(/\s+/).join(' ');
    for (const paragraph of text.split('\n\n')) {
      const first = paragraph.trim().split('\n')[0];
      if (/^\p{L}/u.test(first)) {
        const words = first.split(/\s+/).slice(0, 4).join(' ');
        assert.ok(body.includes(words), `${file}: the paragraph "${words}" is missing`);
      }
    }
    assert.ok(shown.figure, `${file}: the figure is missing`);
    assert.ok(shown.linkBack, `${file}: no way back to the picture`);
    const links = await s.call('words.js', 'numericsLinks');
    assert.deepEqual(links, [[`index.html?lang=${language}`, catalogue(language).backToPicture],
      [language === 'de' ? 'numerics.html' : 'numerics-de.html', catalogue(OTHER[language]).language]], file);
  }
});
