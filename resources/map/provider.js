// Pages over a provider's own script: it is loaded with the user's key (a setting); without a
// key, or when the script cannot be reached, the page shows its message and never reports
// "inited", so the program sends it nothing.
var pendingInit = null, providerLoaded = false, map = null;

function loadProvider(address) {
  var key = pageOption('key');
  if (!key) { showMessage('nokey'); return; }
  var script = document.createElement('script');
  script.src = address.replace('{key}', encodeURIComponent(key));
  script.onerror = function () { showMessage('nonet'); };
  document.head.appendChild(script);
}

function providerReady() {
  providerLoaded = true;
  if (pendingInit) startMap();
}

function initialize(y, x, zoom, type) {
  pendingInit = [y, x, zoom, type];
  if (providerLoaded) startMap();
}

function startMap() {
  if (map) return;
  try {
    createMap(pendingInit[0], pendingInit[1], pendingInit[2], pendingInit[3]);
  } catch (e) {
    showMessage('nonet');
    return;
  }
  pageInited = true;
  report('inited');
}

function viewQuery(north, west, south, east, width, height, lon, lat, zoom, type) {
  return 't=' + north + '&l=' + west + '&b=' + south + '&r=' + east + '&w=' + width + '&h=' + height +
         '&x=' + lon + '&y=' + lat + '&z=' + zoom + '&mt=' + encodeURIComponent(type);
}
