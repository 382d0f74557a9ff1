// The base layers of the OpenStreetMap pages by the names the program stores ("gm_L"), and the
// tile source that serves each today (see the tile store of the program). Layers whose only
// service needs a key of the user's appear only when that key is set.
var OSM = '&copy; <a href="https://www.openstreetmap.org/copyright">OpenStreetMap</a> contributors';
var ESRI = 'Tiles &copy; Esri &mdash; Source: Esri, Maxar, Earthstar Geographics, and the GIS User Community';
var mapLayers = [
  // name, sources (base first, then overlays), attribution, key needed, page ('ol' both, 'leaflet' only),
  // then 'retired' for services that are gone: kept for a stored choice, never offered again
  ['Open Steet Map', ['osm'], OSM, '', 'ol'],
  ['Open Cycle Map', ['cyclosm'], 'CyclOSM | ' + OSM, '', 'ol'],
  ['Open Transport Map', ['thunderforest-transport'], '&copy; Thunderforest | ' + OSM, 'thunderforest', 'ol'],
  ['Open Landscape Map', ['opentopo'], '&copy; OpenTopoMap (CC-BY-SA) | ' + OSM, '', 'ol'],
  ['Open Outdoors Map', ['opentopo'], '&copy; OpenTopoMap (CC-BY-SA) | ' + OSM, '', 'ol'],
  ['Open Surfer Map', ['osm'], OSM, '', 'ol', 'retired'],
  ['MapQuest OSM', ['osm'], OSM, '', 'ol', 'retired'],
  ['MapQuest Aerial', ['esri-imagery'], ESRI, '', 'ol', 'retired'],
  ['Nokia Ovi(Here) Road', ['osm'], OSM, '', 'ol', 'retired'],
  ['Nokia Ovi(Here) Satellite', ['esri-imagery'], ESRI, '', 'ol', 'retired'],
  ['Nokia Ovi(Here) Hybrid', ['esri-imagery', 'esri-labels'], ESRI, '', 'ol', 'retired'],
  ['Open F4 Map', ['osm'], OSM, '', 'leaflet', 'retired'],
  ['Bing Road', ['bing-road'], '&copy; Microsoft', 'bing', 'leaflet'],
  ['Bing Satellite', ['bing-aerial'], '&copy; Microsoft', 'bing', 'leaflet'],
  ['Bing Hybrid', ['bing-hybrid'], '&copy; Microsoft', 'bing', 'leaflet'],
  ['Yahoo Road', ['osm'], OSM, '', 'leaflet', 'retired'],
  ['Yahoo Satellite', ['esri-imagery'], ESRI, '', 'leaflet', 'retired'],
  ['ArcGIS - Esri', ['esri-street'], 'Tiles &copy; Esri', '', 'leaflet'],
  ['Stamen', ['stadia-toner'], '&copy; Stadia Maps &copy; Stamen Design | ' + OSM, 'stadia', 'leaflet'],
  ['Rus - Mail.ru', ['osm'], OSM, '', 'leaflet', 'retired'],
  ['Rus - Geocentre Road', ['osm'], OSM, '', 'leaflet', 'retired'],
  ['Rus - Geocentre Satellite', ['esri-imagery'], ESRI, '', 'leaflet', 'retired'],
  ['Rus - Kosmosnimki', ['esri-imagery'], ESRI, '', 'leaflet', 'retired'],
  ['Rus - Navitel', ['osm'], OSM, '', 'leaflet']
];
var defaultLayerName = 'Open Steet Map';

// The layers this page may offer: [name, sources, attribution] in menu order; a retired layer only
// when it is the stored choice (`keep`).
function availableLayers(forLeaflet, keep) {
  var keys = layerKeys();
  var list = [];
  for (var i = 0; i < mapLayers.length; ++i) {
    var l = mapLayers[i];
    if (l[4] === 'leaflet' && !forLeaflet) continue;
    if (l[3] && keys.indexOf(l[3]) < 0) continue;
    if (l[5] === 'retired' && l[0] !== keep) continue;
    list.push(l);
  }
  return list;
}

// The name a layer is shown by; stored names keep their old spelling.
function layerLabel(name) {
  return name === 'Open Steet Map' ? 'OpenStreetMap' : name;
}

function tileTemplate(source, zxy) {
  return 'korvant-tile:' + source + '/' + zxy;
}
