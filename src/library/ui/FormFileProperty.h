// The properties window: everything the library knows about one entry and its files, as a
// two-column table that can be copied to the clipboard as text.
#pragma once

#include "library/FileItems.h"

#include <QWidget>

class QPushButton;
class QStandardItemModel;
class QTableView;

namespace korvant {

struct TPropertySettings {
    double TimeZoneShift = 0; // days
    bool UseImperialUnits = false;
};

class TFormFileProperty : public QWidget {
    Q_OBJECT
public:
    explicit TFormFileProperty(QWidget* owner = nullptr);

    // A new window for the entry, shown at once over `owner`; it frees itself when closed.
    static TFormFileProperty* ShowProperties(const TFileItem& entry, const TPropertySettings& settings,
                                             QWidget* owner = nullptr);
    void Fill(const TFileItem& entry, const TPropertySettings& settings);
    // Every row as "key<TAB>value" followed by CR LF.
    QString AllText() const;

    QTableView* StringGrid = nullptr;
    QStandardItemModel* Rows = nullptr;
    QPushButton* ButtonCopy = nullptr;

public slots:
    void ApplyLanguage();

private:
    struct TTimes {
        double Duration, End;
        long double RelStart, RelEnd;
    };
    void AddRow(const char* key, const QString& value, const QString& literalKey = {});
    void AddFileRows(const TFileItemSubitem& file);
    void AddTimeRows(const TTimes& times, bool withPositions, bool withMs, bool approximate);
    QString DateTimeText(double dateTime) const;

    QString indent_;
    TPropertySettings settings_;
    TFileItem entry_;
};

} // namespace korvant
