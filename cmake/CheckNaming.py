#!/usr/bin/env python3
"""The naming scheme of the sources, checked over src/:
- a file is named after the class it holds, without its T (no Unit prefix); a header that holds
  several classes of one kind is named for what they are together and listed in GATHERED;
- types begin with T, pure interfaces with I, and an I-type has only pure virtual functions;
- data members of classes are camelCase_ (records, the structs, keep PascalCase fields)."""
import os
import re
import sys

# Headers that hold several classes of one kind under a common name.
GATHERED = {
    "app/CommandLine.h": "the command line's arguments and interrupt guard",
    "editing/Cropping.h": "the cutting list's items, options and telemetry joiner",
    "editing/repair/RecoverFileAccess.h": "the file, window and atom views of the repair",
    "infra/ByteReader.h": "byte and bit readers",
    "infra/Exception.h": "the exception report and its window",
    "infra/MainThread.h": "the main-thread interface and its direct form",
    "infra/Translate.h": "the translation tables' records",
    "infra/Utils.h": "date parts of the helpers",
    "infra/UtilsFile.h": "file stream and times of the file helpers",
    "library/FileItems.h": "the entry records",
    "library/LogConverter.h": "the converter's options, progress and results",
    "library/RecorderDrives.h": "mount points and search places",
    "media/MovSampleTables.h": "the MOV sample tables",
    "media/OutputStream.h": "output stream interface and file stream",
    "media/SourceInterface.h": "the source model",
    "media/Sources.h": "the source registry's records",
    "media/gst/GstCaps.h": "caps of tracks and decoder packages",
    "media/gst/PlaybackPipeline.h": "the pipeline and its frames, messages and statistics",
    "player/filelist/FileListMenu.h": "the file list's menu items and selection",
    "player/video/VideoOutput.h": "the video outputs",
    "player/video/VideoZoom.h": "zoom and placement",
    "player/window/ControlPanelFlow.h": "the control panel's flow layout",
    "player/window/FormWhatsNew.h": "the What's new and About windows",
    "services/FirmwareUpdate.h": "firmware offers and the recorder's disk",
    "services/ProgramUpdate.h": "update description and installation",
    "services/SetupDevice.h": "the recorder card and its setup values",
    "services/ServiceFiles.h": "download folder",
    "services/UpdateCheck.h": "the update checker",
    "services/ZipFile.h": "the zip archive's records",
    "telemetry/GpsFormat.h": "the format base and its records",
    "telemetry/GpsFormatList.h": "the format registry",
    "telemetry/MovingInfo.h": "moving info and its records",
    "telemetry/Subtitles.h": "subtitle items",
    "telemetry/TelemetryLoad.h": "telemetry loading",
    "views/Gauges.h": "the three instruments",
    "views/Graphics.h": "the graph strips",
    "views/MapBrowserCheck.h": "the map browser's facts and decision",
    "views/MapGeo.h": "geographic helpers",
    "views/MapState.h": "the map's view and callbacks",
    "views/MapTileStore.h": "the tile store and its scheme handler",
    "views/MyBitmap.h": "the drawing base and its selections",
    "library/FileCopy.h": "the copy engine: what it copies and its thread",
    "media/SourceMOV.h": "the MOV/MP4 loader",
    "editing/repair/RecoverStreamScan.h": "the stream scan and the layout it finds",
    "views/TimelineData.h": "the timeline's entry and range",
    "media/MediaType.h": "the media-type record and its parts",
    "media/SourceWriter.h": "the source writer and its entries",
    "media/TrackSaveInfo.h": "track save information",
    "media/JpegExif.h": "EXIF picture and tags",
    "library/LibraryWorker.h": "the library worker and its search",
    "library/LibraryModel.h": "the library model",
    "library/LibraryRows.h": "list rows",
    "player/playback/PlayerPlayback.h": "playback, its choices and the jump guard",
}

# Interface names of the source model and the format base that keep their names although they
# carry shared fields.
PART_INTERFACES = {"ISourceTrack", "ISourceInterface", "ISourceWriter", "IGpsInfoFormat"}

TYPE_RE = re.compile(r"^(?:template\s*<[^>]*>\s*)?(class|struct|enum class|enum struct)\s+([A-Za-z_]\w*)\b([^;]*)$")
MEMBER_RE = re.compile(r"^\s*(?:static\s+|mutable\s+|const\s+|inline\s+|constexpr\s+)*[\w:<>,\s\*&\[\]]+?[\s\*&>]([A-Za-z_]\w*)\s*(?:\[[^\]]*\])?\s*(?:=[^;]*|\{[^;]*\})?;")


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    text = re.sub(r"//[^\n]*", "", text)
    text = re.sub(r'"(?:\\.|[^"\\])*"', '""', text)
    return text


def class_bodies(text):
    """(kind, name, body) of every class or struct defined in `text`, nested ones included."""
    out = []
    for m in re.finditer(r"\b(class|struct)\s+(?:alignas\([^)]*\)\s*)?([A-Za-z_]\w*)\s*(?:final\s*)?(?::[^{;()]*)?\{", text):
        start = m.end()
        depth, i = 1, start
        while i < len(text) and depth:
            depth += {"{": 1, "}": -1}.get(text[i], 0)
            i += 1
        out.append((m.group(1), m.group(2), text[start:i - 1]))
    return out


def top_level(body):
    """The statements of a class body at its own depth, with their access."""
    access = "private"
    depth, current, items = 0, "", []
    for ch in body:
        if ch == "{":
            depth += 1
        elif ch == "}":
            depth -= 1
            if depth == 0:
                current += "{}"
                continue
        if depth:
            continue
        current += ch
        label = re.search(r"\b(public|private|protected|signals|Q_SIGNALS)(\s+(?:slots|Q_SLOTS))?\s*:$", current)
        if ch == ":" and label and not current.endswith("::"):
            access = {"signals": "public", "Q_SIGNALS": "public"}.get(label.group(1), label.group(1))
            current = ""
        elif ch == ";":
            stmt = re.sub(r"^(Q_OBJECT|Q_GADGET)\s*", "", current.strip())
            if stmt:
                items.append((access, stmt))
            current = ""
    return items


def check_file(root, rel, problems):
    base = os.path.basename(rel)
    stem = os.path.splitext(base)[0]
    if re.match(r"Unit[A-Z]", base):
        problems.append(f"{rel}: file names carry no Unit prefix")
    if not rel.endswith(".h") and not rel.endswith(".cpp"):
        return
    with open(os.path.join(root, rel), encoding="utf-8") as fh:
        text = strip_comments(fh.read())
    bodies = class_bodies(text)
    for kind, name, body in bodies:
        if name[0] not in "TI_" and not name.startswith("Q") and not name.startswith("AV") and not name.startswith("Gst"):
            problems.append(f"{rel}: {kind} {name}: type names begin with T (or I for interfaces)")
        items = top_level(body)
        if name[0] == "I" and name[1:2].isupper() and name not in PART_INTERFACES:
            for access, stmt in items:
                flat = " ".join(stmt.split())
                if "(" in flat and (flat.endswith("= 0;") or flat.startswith("virtual ~") or "~" + name in flat
                                    or re.search(r"=\s*(default|delete)\s*;$", flat) or name + "(" in flat):
                    continue
                if flat.startswith(("using ", "friend ", "static constexpr", "enum ", "struct ", "class ")):
                    continue
                problems.append(f"{rel}: {name} is named as an interface but holds '{flat[:60]}'")
        if kind == "class":
            for access, stmt in items:
                flat = " ".join(stmt.split())
                if "(" in flat or flat.startswith(("using ", "friend ", "static ", "enum ", "struct ", "class ",
                                                   "typedef ", "template", "Q_", "constexpr ", "static_assert")):
                    continue
                m = MEMBER_RE.match(flat)
                if m and access != "public" and not re.fullmatch(r"[a-z][A-Za-z0-9]*_", m.group(1)):
                    problems.append(f"{rel}: {name}::{m.group(1)}: data members are camelCase_")
    if rel.endswith(".h"):
        defined = [n for k, n, _ in bodies if n[0] in "TI"]
        outer = [n for n in defined if re.search(r"^(?:class|struct)\s+(?:alignas\([^)]*\)\s*)?" + n + r"\b[^;]*\{", text, re.M)]
        # formats/Gps_NMEA.h holds TGpsFormat_NMEA
        format_name = re.sub(r"^Gps_", "GpsFormat_", stem) if "/formats/" in "/" + rel else stem
        names = [n[1:] for n in outer] + [n[1:].replace("GpsFromat_", "GpsFormat_") for n in outer]
        if outer and stem not in names and format_name not in names and rel not in GATHERED:
            problems.append(f"{rel}: holds {', '.join(outer)}; name the file after its class")


# Planted faults the check must find, each in a tree of its own.
PLANTED = {
    "infra/UnitClock.h": "#pragma once\nclass TUnitClock {};\n",
    "infra/Clock.h": "class IClock {\npublic:\n    virtual ~IClock() = default;\n    int ticks_ = 0;\n};\n",
    "media/Reader.h": "class TReader {\nprivate:\n    int Count = 0;\n};\n",
    "views/Dial.h": "class TGauge {\n};\n",
    "library/Shelf.h": "class Shelf {\n};\n",
}


def self_test():
    import tempfile
    failures = 0
    for rel, text in PLANTED.items():
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, os.path.dirname(rel)))
            with open(os.path.join(root, rel), "w", encoding="utf-8") as fh:
                fh.write(text)
            problems = []
            check_file(root, rel, problems)
            if not problems:
                print(f"self-test: the planted fault in {rel} was not found")
                failures += 1
    print(f"naming self-test: {len(PLANTED) - failures} of {len(PLANTED)} planted faults found")
    return 1 if failures else 0


def main():
    if sys.argv[1:2] == ["--self-test"]:
        return self_test()
    root = sys.argv[1] if len(sys.argv) > 1 else "src"
    problems = []
    for dirpath, _, names in os.walk(root):
        for n in sorted(names):
            if n.endswith((".h", ".cpp")):
                check_file(root, os.path.relpath(os.path.join(dirpath, n), root), problems)
    for rel in GATHERED:
        if not os.path.isfile(os.path.join(root, rel)):
            problems.append(f"{rel}: listed as gathered but not found")
    for p in problems:
        print(p)
    print(f"naming: {len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
