// The file list in the right-hand column, over the file manager.
#include "infra/UnitTranslate.h"
#include "library/UnitFileManager.h"
#include "player/FormMain.h"

#include <QDateTime>
#include <QLocale>

namespace korvant {

void TFormMain::UpdateListTexts() {
    if (!fileManager_) return;
    TListTextSettings settings;
    settings.TimeZoneShift = timeZoneShift_;
    settings.UseImperialUnits = useImperialUnits_;
    settings.DistanceUnit = TranslateDef("Kmeters", "km");
    settings.MilesUnit = TranslateDef("Miles", "mi").substr(0, 2);
    settings.TodayText = Translate("today");
    settings.YesterdayText = Translate("yesterday");
    fileManager_->UpdateUnits(settings);
}

void TFormMain::AttachFileList() {}

void TFormMain::DetachFileList() {}

void TFormMain::FocusFileList() {}

void TFormMain::FileListChanged(int) {}

void TFormMain::OpenRow(int, bool) {}

void TFormMain::SelectAllRows() {}

} // namespace korvant
