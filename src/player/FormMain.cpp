/*
 * Builds the player's main window and gives it its fixed title.
 */
#include "player/FormMain.h"

namespace korvant {

TFormMain::TFormMain(QWidget* parent) : QMainWindow(parent) { setWindowTitle("KORVANT PLAYER"); }

} // namespace korvant
