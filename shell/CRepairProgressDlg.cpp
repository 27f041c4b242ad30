#include "shell/CRepairProgressDlg.h"

namespace mendora {

CRepairProgressDlg::CRepairProgressDlg(QWidget* parent) : QDialog(parent) {}

CRepairProgressDlg::~CRepairProgressDlg() = default;

} // namespace mendora
