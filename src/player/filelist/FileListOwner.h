// What the file list needs from the window that holds it: playback, the open recording and the
// commands whose windows live elsewhere. The main window implements it.
#pragma once

#include "infra/UserPrompt.h"
#include "library/FileItems.h"

#include <vector>

namespace korvant {

class TMovingInfo;

class IFileListOwner {
public:
    virtual ~IFileListOwner() = default;

    // Message boxes and questions of the list's commands.
    virtual IUserPrompt& UserPrompt() = 0;

    // --- playback ---
    virtual void StopPlayback() = 0;
    // The list row of the open recording, -1 when none is open.
    virtual int OpenedRow() const = 0;
    // Opens a row's recording, paused on its first frame or playing (selecting a recording).
    virtual void OpenRecording(int row, bool play) = 0;
    // Reads the row's entry again after its files changed (attached track, shifted time).
    virtual void ReloadRow(int row) = 0;
    // Lock states of entries changed: the open recording's locked stretches are drawn anew.
    virtual void Relayout() = 0;
    // The telemetry models of the open recording, one per file; empty when none is open.
    virtual std::vector<const TMovingInfo*> OpenRecordingModels() const = 0;

    // --- list commands that the window runs ---
    virtual void AddFiles() = 0;        // the open dialog for recordings
    virtual void RefreshFileList() = 0; // a new manager scanning the default folders and cards
    virtual void ClearFileList() = 0;

    // --- commands of other windows (a window that does not exist yet may say so) ---
    // files: one entry whose Files are the selected rows' files in row order.
    virtual void CopyFiles(const TFileItem& files) = 0;
    virtual void SaveWholeGroup(const std::vector<TFileItem>& entries) = 0;
    virtual void RepairRecording() = 0;
    virtual void GroupWith(int row) = 0;
    virtual void ShowProperties(int row) = 0;
    // The log converter over all logs of the library with the related ones ticked.
    virtual void ShowRelatedLogs(const TArrayString& logs, const TArrayString& related) = 0;
};

} // namespace korvant
