// The base layers of the OpenStreetMap pages by the names the program stores ("gm_L"), and the
// tile source that serves each today (see the tile store of the program). Layers whose only
// service needs a key of the user's appear only when that key is set.
var OSM = '&copy; <a href="https://www.openstreetmap.org/copyright">OpenStreetMap</a> contributors';
var ESRI = 'Tiles &copy; Esri &mdash; Source: Esri, Maxar, Earthstar Geographics, and the GIS User Community';
var mapLayers = [
  // name, sources (base first, then overlays), attribution, key needed, page ('ol' both, 'leaflet' only)
  ['Open Steet Map', ['osm'], OSM, '', 'ol'],
  ['Open Cycle Map', ['cyclosm'], 'CyclOSM | ' + OSM, '', 'ol'],
  ['Open Transport Map', ['thunderforest-transport'], '&copy; Thunderforest | ' + OSM, 'thunderforest', 'ol'],
  ['Open Landscape Map', ['opentopo'], '&copy; OpenTopoMap (CC-BY-SA) | ' + OSM, '', 'ol'],
  ['Open Outdoors Map', ['opentopo'], '&copy; OpenTopoMap (CC-BY-SA) | ' + OSM, '', 'ol'],
  ['Open Surfer Map', ['osm'], OSM, '', 'ol'],
  ['MapQuest OSM', ['osm'], OSM, '', 'ol'],
  ['MapQuest Aerial', ['esri-imagery'], ESRI, '', 'ol'],
  ['Nokia Ovi(Here) Road', ['osm'], OSM, '', 'ol'],
  ['Nokia Ovi(Here) Satellite', ['esri-imagery'], ESRI, '', 'ol'],
  ['Nokia Ovi(Here) Hybrid', ['esri-imagery', 'esri-labels'], ESRI, '', 'ol'],
  ['Open F4 Map', ['osm'], OSM, '', 'leaflet'],
  ['Bing Road', ['bing-road'], '&copy; Microsoft', 'bing', 'leaflet'],
  ['Bing Satellite', ['bing-aerial'], '&copy; Microsoft', 'bing', 'leaflet'],
  ['Bing Hybrid', ['bing-hybrid'], '&copy; Microsoft', 'bing', 'leaflet'],
  ['Yahoo Road', ['osm'], OSM, '', 'leaflet'],
  ['Yahoo Satellite', ['esri-imagery'], ESRI, '', 'leaflet'],
  ['ArcGIS - Esri', ['esri-street'], 'Tiles &copy; Esri', '', 'leaflet'],
  ['Stamen', ['stadia-toner'], '&copy; Stadia Maps &copy; Stamen Design | ' + OSM, 'stadia', 'leaflet'],
  ['Rus - Mail.ru', ['osm'], OSM, '', 'leaflet'],
  ['Rus - Geocentre Road', ['osm'], OSM, '', 'leaflet'],
  ['Rus - Geocentre Satellite', ['esri-imagery'], ESRI, '', 'leaflet'],
  ['Rus - Kosmosnimki', ['esri-imagery'], ESRI, '', 'leaflet'],
  ['Rus - Navitel', ['osm'], OSM, '', 'leaflet']
];
var defaultLayerName = 'Open Steet Map';

// The layers this page may offer: [name, sources, attribution] in menu order.
function availableLayers(forLeaflet) {
  var keys = layerKeys();
  var list = [];
  for (var i = 0; i < mapLayers.length; ++i) {
    var l = mapLayers[i];
    if (l[4] === 'leaflet' && !forLeaflet) continue;
    if (l[3] && keys.indexOf(l[3]) < 0) continue;
    list.push(l);
  }
  return list;
}

function tileTemplate(source, zxy) {
  return 'korvant-tile:' + source + '/' + zxy;
}
