// Shared by every map page: reports to the program, page options, messages, marker pictures.
var pageInited = false;

// The program reads "http://callback/<command>?<query>" navigations and cancels them. Each report
// goes through a frame of its own, so reports sent in one breath never replace each other.
function report(command, query, force) {
  if (!pageInited && !force) return;
  var frame = document.createElement('iframe');
  frame.style.display = 'none';
  frame.src = 'http://callback/' + command + (query ? '?' + query : '');
  document.body.appendChild(frame);
  setTimeout(function () { frame.parentNode && frame.parentNode.removeChild(frame); }, 2000);
}

function pageOption(name) {
  var match = new RegExp('[?&]' + name + '=([^&]*)').exec(window.location.search);
  return match ? decodeURIComponent(match[1].replace(/\+/g, ' ')) : '';
}

var pageTexts = { nokey: pageOption('nokey'), nonet: pageOption('nonet') };
var shownMessage = '';

// The program passes the texts of the current language.
function SetTexts(noKey, noNet) {
  pageTexts.nokey = noKey;
  pageTexts.nonet = noNet;
  if (shownMessage) showMessage(shownMessage);
}

// kind: 'nokey' or 'nonet'
function showMessage(kind) {
  shownMessage = kind;
  var box = document.getElementById('message');
  box.textContent = pageTexts[kind] || kind;
  box.style.display = 'block';
}

// Our marker pictures are drawn as SVG; the program names them as the pictures they replace.
function markerPicture(name) {
  return String(name).replace(/\.png$/, '.svg');
}

// Width, height of each marker picture; all are anchored at their bottom point.
var markerSizes = {
  'gm_MarkerA.svg': [25, 37], 'gm_MarkerB.svg': [25, 37], 'gm_MarkerS.svg': [25, 37],
  'gm_MarkerF.svg': [25, 37], 'gm_MarkerP.svg': [13, 19]
};
function markerSize(picture) {
  return markerSizes[picture] || [25, 37];
}

function layerKeys() {
  return pageOption('keys').split(',');
}
