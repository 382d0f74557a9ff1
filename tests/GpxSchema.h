// The GPX 1.0 schema narrowed to the elements the program writes (types and order as published),
// checked with xmllint: stricter readers refuse a GPX that breaks it.
#pragma once

#include "TestSupport.h"

#include <filesystem>
#include <string>

namespace korvant::test {

// Elements in each sequence must appear in the order listed, and all of them may be left out. Only
// lat and lon on each trkpt and version and creator on gpx are required, and version must be
// exactly "1.0". Latitudes must lie in -90..90, longitudes in -180..180 and course in 0..360. When
// bounds is present it needs all four limits, each typed like lat or lon.
inline constexpr const char* WrittenGpxSchema = R"(<?xml version="1.0" encoding="utf-8"?>
<xsd:schema xmlns:xsd="http://www.w3.org/2001/XMLSchema" xmlns:gpx="http://www.topografix.com/GPX/1/0"
  targetNamespace="http://www.topografix.com/GPX/1/0" elementFormDefault="qualified">
  <xsd:element name="gpx">
    <xsd:complexType>
      <xsd:sequence>
        <xsd:element name="name" type="xsd:string" minOccurs="0"/>
        <xsd:element name="desc" type="xsd:string" minOccurs="0"/>
        <xsd:element name="time" type="xsd:dateTime" minOccurs="0"/>
        <xsd:element name="bounds" type="gpx:boundsType" minOccurs="0"/>
        <xsd:element name="trk" minOccurs="0" maxOccurs="unbounded">
          <xsd:complexType>
            <xsd:sequence>
              <xsd:element name="name" type="xsd:string" minOccurs="0"/>
              <xsd:element name="desc" type="xsd:string" minOccurs="0"/>
              <xsd:element name="trkseg" minOccurs="0" maxOccurs="unbounded">
                <xsd:complexType>
                  <xsd:sequence>
                    <xsd:element name="trkpt" minOccurs="0" maxOccurs="unbounded">
                      <xsd:complexType>
                        <xsd:sequence>
                          <xsd:element name="ele" type="xsd:decimal" minOccurs="0"/>
                          <xsd:element name="time" type="xsd:dateTime" minOccurs="0"/>
                          <xsd:element name="course" type="gpx:degreesType" minOccurs="0"/>
                          <xsd:element name="speed" type="xsd:decimal" minOccurs="0"/>
                        </xsd:sequence>
                        <xsd:attribute name="lat" type="gpx:latitudeType" use="required"/>
                        <xsd:attribute name="lon" type="gpx:longitudeType" use="required"/>
                      </xsd:complexType>
                    </xsd:element>
                  </xsd:sequence>
                </xsd:complexType>
              </xsd:element>
            </xsd:sequence>
          </xsd:complexType>
        </xsd:element>
      </xsd:sequence>
      <xsd:attribute name="version" type="xsd:string" use="required" fixed="1.0"/>
      <xsd:attribute name="creator" type="xsd:string" use="required"/>
    </xsd:complexType>
  </xsd:element>
  <xsd:simpleType name="latitudeType">
    <xsd:restriction base="xsd:decimal"><xsd:minInclusive value="-90.0"/><xsd:maxInclusive value="90.0"/></xsd:restriction>
  </xsd:simpleType>
  <xsd:simpleType name="longitudeType">
    <xsd:restriction base="xsd:decimal"><xsd:minInclusive value="-180.0"/><xsd:maxInclusive value="180.0"/></xsd:restriction>
  </xsd:simpleType>
  <xsd:simpleType name="degreesType">
    <xsd:restriction base="xsd:decimal"><xsd:minInclusive value="0.0"/><xsd:maxInclusive value="360.0"/></xsd:restriction>
  </xsd:simpleType>
  <xsd:complexType name="boundsType">
    <xsd:attribute name="minlat" type="gpx:latitudeType" use="required"/>
    <xsd:attribute name="minlon" type="gpx:longitudeType" use="required"/>
    <xsd:attribute name="maxlat" type="gpx:latitudeType" use="required"/>
    <xsd:attribute name="maxlon" type="gpx:longitudeType" use="required"/>
  </xsd:complexType>
</xsd:schema>
)";

// Lets a test skip validation where xmllint is missing. The status is 0 only if the command ran
// and exited with 0; RunShell reports -1 when it cannot run.
inline bool HaveXmllint() {
    return RunShell("xmllint --version > /dev/null 2>&1").Status == 0;
}

// Empty when the file validates, else xmllint's complaint.
inline std::string GpxSchemaErrors(const std::filesystem::path& gpx) {
    // The schema is written next to the GPX file on every call, replacing any earlier copy, so
    // that folder must be writable.
    const auto schema = gpx.parent_path() / "written-gpx.xsd";
    WriteFile(schema, WrittenGpxSchema);
    // Both paths are quoted, so spaces and quotes in them survive. 2>&1 sends xmllint's complaints
    // into the captured output.
    const TShellRun run = RunShell("xmllint --noout --schema " + ShellQuote(schema.string()) + " " +
                                   ShellQuote(gpx.string()) + " 2>&1");
    // The result is empty only on exit status 0. Otherwise it is the captured output followed by
    // the exit status in parentheses.
    return run.Status == 0 ? std::string() : run.Out + "(exit " + std::to_string(run.Status) + ")";
}

} // namespace korvant::test
