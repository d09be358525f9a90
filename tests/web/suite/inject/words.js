// The page's words as shown: the document's language, every element's words that the
// page marks as its own (data-words for the text, data-words-ATTRIBUTE for an
// attribute), the links to the page in other languages, and "How it works"'s address.
({
  shownWords() {
    const shown = [];
    for (const element of document.querySelectorAll('*')) {
      for (const name of element.getAttributeNames()) {
        if (name === 'data-words') {
          shown.push([element.getAttribute(name), null, element.textContent]);
        } else if (/^data-words-/.test(name) && !/-(every|catalogues)$/.test(name)) {
          const attribute = name.slice('data-words-'.length);
          shown.push([element.getAttribute(name), attribute, element.getAttribute(attribute)]);
        }
      }
    }
    const links = [...document.querySelectorAll('#languages a')].map((link) => ({
      text: link.textContent, lang: link.lang, hreflang: link.hreflang,
      href: link.getAttribute('href'), shown: link.offsetHeight > 0 }));
    return { lang: document.documentElement.lang, shown, links,
      how: document.getElementById('how').getAttribute('href'),
      noscript: document.querySelector('noscript').textContent };
  },
  // The browser's preferred languages, as the page reads them.
  browserLanguages() {
    return navigator.languages.join(',');
  },
  // The links of "How it works"'s way back and on: address and words.
  numericsLinks() {
    return [...document.querySelectorAll('nav a')].map((link) => [link.getAttribute('href'),
      link.textContent]);
  },
})
