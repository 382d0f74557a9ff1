// The OpenLayers pages: spherical Mercator, coordinates are OpenLayers.Geometry.Point objects in
// metres both ways. clickAnywhere (the Navitel page) reports a click anywhere on the map.
var map = null, routeLayer = null, routeMarks = null, abLayer = null, carLayer = null;
var carFeature = null;
var clickAnywhere = false;
var mercator = new OpenLayers.Projection('EPSG:900913');
var degrees = new OpenLayers.Projection('EPSG:4326');

function olLayers(names, keep) {
  var layers = [], list = availableLayers(false, keep);
  for (var i = 0; i < list.length; ++i) {
    if (names && names.indexOf(list[i][0]) < 0) continue;
    var layer = new OpenLayers.Layer.XYZ(layerLabel(list[i][0]), tileTemplate(list[i][1][0], '${z}/${x}/${y}'), {
      sphericalMercator: true, isBaseLayer: true, wrapDateLine: true, attribution: list[i][2],
      transitionEffect: 'resize', numZoomLevels: 20 });
    layer.storedName = list[i][0];
    layers.push(layer);
  }
  return layers;
}

function olInitialize(y, x, zoom, type, layers) {
  map = new OpenLayers.Map('map', {
    projection: mercator, displayProjection: degrees, units: 'm',
    maxExtent: new OpenLayers.Bounds(-20037508.34, -20037508.34, 20037508.34, 20037508.34),
    controls: [new OpenLayers.Control.Navigation({ zoomWheelEnabled: true }), new OpenLayers.Control.Zoom(),
               new OpenLayers.Control.Attribution()]
  });
  map.addLayers(layers);
  if (layers.length > 1) map.addControl(new OpenLayers.Control.LayerSwitcher());
  for (var i = 0; i < layers.length; ++i)
    if (layers[i].storedName === type) map.setBaseLayer(layers[i]);
  routeLayer = new OpenLayers.Layer.Vector('route', { displayInLayerSwitcher: false });
  routeMarks = new OpenLayers.Layer.Vector('marks', { displayInLayerSwitcher: false });
  abLayer = new OpenLayers.Layer.Vector('ab', { displayInLayerSwitcher: false });
  carLayer = new OpenLayers.Layer.Vector('car', { displayInLayerSwitcher: false });
  map.addLayers([routeLayer, routeMarks, abLayer, carLayer]);
  map.setCenter(new OpenLayers.LonLat(x, y).transform(degrees, mercator), zoom);
  map.events.register('moveend', null, function () { sendView('view'); });
  map.events.register('move', null, function () { sendView('bounds'); });
  map.events.register('changebaselayer', null, function () { sendView('view'); });
  map.events.register('click', null, function (e) {
    if (!clickAnywhere && !routeLayer.getFeatureFromEvent(e)) return;
    var at = map.getLonLatFromPixel(e.xy);
    report('routeClick', 'x=' + Math.round(at.lon) + '&y=' + Math.round(at.lat));
  });
  pageInited = true;
  report('inited');
  sendView('view');
}

function sendView(command) {
  if (!map) return;
  var e = map.getExtent(), c = map.getCenter(), s = map.getSize();
  if (!e || !c || !s) return;
  report(command, 't=' + Math.round(e.top) + '&l=' + Math.round(e.left) + '&b=' + Math.round(e.bottom) +
         '&r=' + Math.round(e.right) + '&w=' + s.w + '&h=' + s.h + '&x=' + Math.round(c.lon) +
         '&y=' + Math.round(c.lat) + '&z=' + map.getZoom() + '&mt=' + encodeURIComponent(map.baseLayer.storedName || map.baseLayer.name));
}

function ClearPath() { routeLayer.removeAllFeatures(); routeMarks.removeAllFeatures(); }

function AddPath(points, colour, opacity) {
  routeLayer.addFeatures([new OpenLayers.Feature.Vector(new OpenLayers.Geometry.LineString(points), null,
    { strokeColor: colour, strokeWidth: 6, strokeOpacity: opacity, cursor: 'pointer' })]);
}

function pictureFeature(name, point) {
  var picture = markerPicture(name), size = markerSize(picture);
  return new OpenLayers.Feature.Vector(point.clone(), null, { externalGraphic: picture,
    graphicWidth: size[0], graphicHeight: size[1], graphicXOffset: -size[0] / 2, graphicYOffset: -size[1] });
}

function AddPathMarker(name, point) { routeMarks.addFeatures([pictureFeature(name, point)]); }

function SetAB(nameA, a, nameB, b) {
  abLayer.removeAllFeatures();
  abLayer.addFeatures([pictureFeature(nameA, a), pictureFeature(nameB, b)]);
}

function ClearMarkersAB() { abLayer.removeAllFeatures(); }

function PlaceMarker(points) {
  carLayer.removeAllFeatures();
  var ring = new OpenLayers.Geometry.LinearRing(points);
  carLayer.addFeatures([new OpenLayers.Feature.Vector(new OpenLayers.Geometry.Polygon([ring]), null,
    { fillColor: '#00FF00', fillOpacity: 1, strokeColor: '#000000', strokeWidth: 2 })]);
}

function PlaceMarkerD(point, metres, pixels) {
  carLayer.removeAllFeatures();
  // Mercator metres grow towards the poles.
  var lat = new OpenLayers.LonLat(point.x, point.y).transform(mercator, degrees).lat;
  var radius = metres / Math.cos(lat * Math.PI / 180);
  var circle = OpenLayers.Geometry.Polygon.createRegularPolygon(point, radius, 36, 0);
  carLayer.addFeatures([new OpenLayers.Feature.Vector(circle, null,
    { fillColor: '#00FF00', fillOpacity: 0.5, stroke: false })]);
}

function ClearMarkers() { carLayer.removeAllFeatures(); }

function PanTo(point) { map.panTo(new OpenLayers.LonLat(point.x, point.y)); }

function SetMapBounds(southWest, northEast) {
  map.zoomToExtent(new OpenLayers.Bounds(southWest.x, southWest.y, northEast.x, northEast.y));
}

function SetMapZoom(zoom, anchor, centre) {
  if (centre) map.setCenter(new OpenLayers.LonLat(centre.x, centre.y), zoom);
  else map.zoomTo(zoom);
}
