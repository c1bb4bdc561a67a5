// The windowed client.
#include "ui/shell/veltrane_app.h"

int main(int argc, char** argv) { return vt::ui::CVeltraneApp::run(argc, argv); }
