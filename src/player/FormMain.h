// The player's main window.
#pragma once

#include <QMainWindow>

namespace korvant {

class TFormMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TFormMain(QWidget* parent = nullptr);
};

} // namespace korvant
