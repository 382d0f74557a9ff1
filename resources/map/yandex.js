// The Yandex pages over the 2.1 API. Coordinates are [latitude, longitude] arrays; typeNames maps
// the names the page reports to the API's type keys.
var route = [], abMarks = [], car = null;
var typeNames = null; // { reported name: type key }, or none for the type keys themselves

function typeKey(name) {
  if (!typeNames) return name && name.indexOf('yandex#') === 0 ? name : 'yandex#map';
  return typeNames[name] || typeNames[Object.keys(typeNames)[0]];
}

function typeName(key) {
  if (!typeNames) return key;
  for (var name in typeNames) if (typeNames[name] === key) return name;
  return key;
}

function createMap(y, x, zoom, type) {
  map = new ymaps.Map('map', { center: [y, x], zoom: zoom, type: typeKey(type),
                               controls: ['zoomControl', 'typeSelector', 'rulerControl'] });
  map.events.add('boundschange', function () { sendView('view'); });
  map.events.add('typechange', function () { sendView('view'); });
  map.events.add('actiontick', function () { sendView('bounds'); });
  setTimeout(function () { sendView('view'); }, 0);
}

function sendView(command) {
  var b = map.getBounds(), c = map.getCenter(), s = map.container.getSize();
  report(command, viewQuery(b[1][0], b[0][1], b[0][0], b[1][1], s[0], s[1], c[1], c[0], map.getZoom(),
                            typeName(map.getType())));
}

function ClearPath() {
  for (var i = 0; i < route.length; ++i) map.geoObjects.remove(route[i]);
  route = [];
}

function AddPath(points, colour, opacity) {
  var line = new ymaps.Polyline(points, {}, { strokeColor: colour, strokeWidth: 6, strokeOpacity: opacity,
                                              zIndex: 1 });
  line.events.add('click', function (e) {
    var at = e.get('coords');
    report('routeClick', 'x=' + at[1] + '&y=' + at[0]);
  });
  map.geoObjects.add(line);
  route.push(line);
}

function pictureMarker(name, point) {
  var picture = markerPicture(name), size = markerSize(picture);
  var mark = new ymaps.Placemark(point, {}, { iconLayout: 'default#image', iconImageHref: picture,
    iconImageSize: size, iconImageOffset: [-size[0] / 2, -size[1]], interactivityModel: 'default#transparent',
    zIndex: 2 });
  map.geoObjects.add(mark);
  return mark;
}

function AddPathMarker(name, point) { route.push(pictureMarker(name, point)); }

function SetAB(nameA, a, nameB, b) {
  ClearMarkersAB();
  abMarks = [pictureMarker(nameA, a), pictureMarker(nameB, b)];
}

function ClearMarkersAB() {
  for (var i = 0; i < abMarks.length; ++i) map.geoObjects.remove(abMarks[i]);
  abMarks = [];
}

function PlaceMarker(points) {
  ClearMarkers();
  car = new ymaps.Polygon([points], {}, { fillColor: '#00FF00', strokeColor: '#000000', strokeWidth: 2,
                                          interactivityModel: 'default#transparent', zIndex: 3 });
  map.geoObjects.add(car);
}

function PlaceMarkerD(point, metres, pixels) {
  ClearMarkers();
  car = new ymaps.Circle([point, metres], {}, { fillColor: '#00FF0080', strokeWidth: 0,
                                                interactivityModel: 'default#transparent', zIndex: 3 });
  map.geoObjects.add(car);
}

function ClearMarkers() { if (car) map.geoObjects.remove(car); car = null; }

function PanTo(point) { map.panTo(point); }

function SetMapBounds(southWest, northEast) { map.setBounds([southWest, northEast]); }

function SetMapZoom(zoom, anchor, centre) {
  if (centre) map.setCenter(centre, zoom);
  else map.setZoom(zoom);
}
