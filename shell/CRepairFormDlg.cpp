#include "shell/CRepairFormDlg.h"

namespace mendora {

CRepairFormDlg::CRepairFormDlg(QWidget* parent) : QWidget(parent) {}

CRepairFormDlg::~CRepairFormDlg() = default;

void CRepairFormDlg::OnAddFiles() {}
void CRepairFormDlg::OnRemoveSelected() {}
void CRepairFormDlg::OnRemoveAll() {}
void CRepairFormDlg::OnRepairFiles() {}

} // namespace mendora
