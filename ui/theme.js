// Runs before the first paint: applies the stored theme so the page never flashes the
// wrong colours. A plain file, not inline script, so the content policy can forbid inline.
(function () {
  var root = document.documentElement;
  try {
    var theme = 'dark';
    var stored = localStorage.getItem('nolvik:preferences');
    if (stored !== null) {
      var state = JSON.parse(stored).state;
      theme = state && state.theme;
      if (!theme || theme === 'system') {
        theme = window.matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light';
      }
    }
    root.className = theme;
  } catch (e) {
    root.className = 'dark';
  }
  // The web-font stylesheet starts as print-only so it never blocks the first paint.
  var fonts = document.getElementById('web-fonts');
  if (fonts) {
    var promote = function () { fonts.media = 'all'; };
    if (fonts.sheet) promote();
    else fonts.addEventListener('load', promote);
  }
})();
