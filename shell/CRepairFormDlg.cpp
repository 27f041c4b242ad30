#include "shell/CRepairFormDlg.h"

#include "docsalvage/CPathCreator.h"
#include "docsalvage/WordProbes.h"
#include "platform/Automation.h"
#include "platform/OfficeRunning.h"
#include "resources/FormPictures.h"
#include "shell/CFileListCtrl.h"
#include "shell/CMainFrame.h"
#include "shell/CRepairProgressDlg.h"
#include "shell/DialogUnits.h"
#include "shell/FileChoosers.h"
#include "shell/ListedFiles.h"
#include "shell/MessageBox.h"
#include "shell/ShellLog.h"
#include "shell/WhileUiTurns.h"
#include "shell/batch/MakeUniqueRootFolder.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include <algorithm>
#include <functional>
#include <utility>

namespace mendora {

namespace {

// The form's template: its size and where its fixed controls stand (dialog units).
constexpr QSize kTemplateSize(535, 290);
constexpr QRect kListUnits(297, 38, 231, 210);
constexpr QRect kRepairButtonUnits(377, 269, 50, 14);
constexpr QRect kBannerUnits(0, 235, 129, 54);
constexpr QRect kStepAddLabelUnits(27, 32, 110, 8);
constexpr QRect kStepRepairLabelUnits(27, 99, 115, 8);
constexpr QRect kAddHintUnits(19, 48, 95, 37);
constexpr QRect kRepairHintUnits(19, 115, 95, 37);
constexpr QPoint kAddBulletUnits(8, 30);
constexpr QPoint kRepairBulletUnits(7, 97);

// The layout's pixels, measured from the client area's size.
constexpr int kListLeft = 200;
constexpr int kListTop = 5;
constexpr int kListRightMargin = 205;
constexpr int kListBottomMargin = 60;
constexpr QSize kBannerSize(195, 88);
constexpr int kRepairButtonRightMargin = 130;
constexpr int kRepairButtonBottomMargin = 40;
constexpr QSize kRepairButtonSize(93, 33);

const QString kAddTitle = QStringLiteral("Add Word file(s) to repair");
const QStringList kAddFilters = {
    // The chooser shows each by its name alone; the patterns in the last parentheses select.
    QStringLiteral("Document Files (*.doc,*.dot,*.docx,*.docm,*.dotx,*.dotm) "
                   "(*.doc *.dot *.docx *.docm *.dotx *.dotm)"),
    QStringLiteral("All Files (*.*) (*)"),
};
const QString kAlreadyListed = QStringLiteral(" allready exist in the list.");
const QString kInvalidPath = QStringLiteral("Invalid file path - ");
const QString kNothingToRemove = QStringLiteral(" No file(s) in the list to remove.");
const QString kNothingToRepair = QStringLiteral("Please add file(s) to repair.");
const QString kCloseWord = QStringLiteral(
    "Please, close all MS Word instance(s) before continuing the repairing process.");
const QString kDestinationTitle = QStringLiteral("Select the destination folder to save the file:");
const QString kInvalidDestination = QStringLiteral("Please select valid path");
const QString kNoWord = QStringLiteral(
    "MS Office is not installed on your system; output of the repaired file will be in .txt "
    "format. Please repair the file on MS Office installed system to have the output in .doc "
    "format.");

CRepairFormDlg::BatchRunner& BatchRunnerSlot() {
    static CRepairFormDlg::BatchRunner runner;
    return runner;
}

CRepairFormDlg::OfficeProbe& OfficeProbeSlot() {
    static CRepairFormDlg::OfficeProbe probe;
    return probe;
}

void RunBatch(CRepairProgressDlg& dialog) {
    if (const CRepairFormDlg::BatchRunner& runner = BatchRunnerSlot()) {
        runner(dialog);
        return;
    }
    dialog.exec();
}

bool IsUserOfficeRunning() {
    if (const CRepairFormDlg::OfficeProbe& probe = OfficeProbeSlot())
        return probe();
    return platform::IsForeignOfficeRunning();
}

QLabel* AddText(QWidget* form, const QString& text, const QRect& at, const QFont& font) {
    auto* label = new QLabel(text, form);
    label->setFont(font);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    label->setGeometry(at);
    // The boxes were laid out for a narrower font than the one found here: a text grows
    // downwards rather than lose its last line.
    const int needed = label->heightForWidth(at.width());
    if (needed > at.height())
        label->resize(at.width(), needed);
    return label;
}

// A picture shown at its own size.
QLabel* AddPicture(QWidget* form, int pictureId, const QPoint& at) {
    const QPixmap picture = QPixmap::fromImage(resources::FormPicture(pictureId));
    auto* label = new QLabel(form);
    label->setPixmap(picture);
    label->setGeometry(QRect(at, picture.size()));
    return label;
}

} // namespace

CRepairFormDlg::CRepairFormDlg(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    const QFont dialogFont = DialogFont();
    setFont(dialogFont);
    const DialogUnits units(dialogFont);
    const auto pixels = [&units](const QRect& r) {
        return units.rect(r.x(), r.y(), r.width(), r.height());
    };
    resize(units.size(kTemplateSize.width(), kTemplateSize.height()));

    m_bannerBitmap =
        AddPicture(this, resources::kRepairedDocumentPicture, pixels(kBannerUnits).topLeft());

    m_repairButton = new QPushButton(QStringLiteral("Repair File(s)"), this);
    m_repairButton->setGeometry(pixels(kRepairButtonUnits));
    m_repairButton->setIcon(
        QIcon(QPixmap::fromImage(resources::FormPicture(resources::kRepairToolsPicture))));
    m_repairButton->setToolTip(QStringLiteral("Repair all listed file(s)"));
    m_repairButton->setFocusPolicy(Qt::StrongFocus);
    connect(m_repairButton, &QPushButton::clicked, this, &CRepairFormDlg::OnRepairFiles);

    m_fileList = new CFileListCtrl(this);
    m_fileList->setGeometry(pixels(kListUnits));
    connect(m_fileList, &CFileListCtrl::listClicked, this, &CRepairFormDlg::OnFileListClick);

    AddText(this,
            QStringLiteral("Add Word file(s) by using Add File(s) button or by selecting Add "
                           "File(s) option in File Menu."),
            pixels(kAddHintUnits), dialogFont);
    AddText(this,
            QStringLiteral("To repair listed Word file(s), click the Repair File(s) button or "
                           "select Repair File(s) option in File Menu."),
            pixels(kRepairHintUnits), dialogFont);
    AddPicture(this, resources::kAddSignPicture,
               QPoint(units.x(kAddBulletUnits.x()), units.y(kAddBulletUnits.y())));
    AddPicture(this, resources::kRepairBulletPicture,
               QPoint(units.x(kRepairBulletUnits.x()), units.y(kRepairBulletUnits.y())));
    QFont boldFont = QApplication::font();
    boldFont.setWeight(QFont::Bold);
    AddText(this, QStringLiteral("Step 1: Add File(s)"), pixels(kStepAddLabelUnits), boldFont);
    AddText(this, QStringLiteral("Step 2: Repair File(s)"), pixels(kStepRepairLabelUnits),
            boldFont);
    // The step texts' boxes reach past the list's left edge, though their words stop short of
    // it: the list lies above every other control, so all of it takes clicks and drops.
    m_fileList->raise();

    // The key filter sees what is bound for the form or any of its controls.
    installEventFilter(this);
    for (QWidget* control : findChildren<QWidget*>())
        control->installEventFilter(this);
}

CRepairFormDlg::~CRepairFormDlg() = default;

CRepairFormDlg::BatchRunner CRepairFormDlg::SetBatchRunner(BatchRunner runner) {
    return std::exchange(BatchRunnerSlot(), std::move(runner));
}

CRepairFormDlg::OfficeProbe CRepairFormDlg::SetOfficeRunningProbe(OfficeProbe probe) {
    return std::exchange(OfficeProbeSlot(), std::move(probe));
}

void CRepairFormDlg::OnSize(int cx, int cy) {
    m_fileList->setGeometry(kListLeft, kListTop, cx - kListRightMargin, cy - kListBottomMargin);
    m_bannerBitmap->setGeometry(0, cy - kBannerSize.height(), kBannerSize.width(),
                                kBannerSize.height());
    m_repairButton->setGeometry(cx - kRepairButtonRightMargin, cy - kRepairButtonBottomMargin,
                                kRepairButtonSize.width(), kRepairButtonSize.height());
}

void CRepairFormDlg::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    OnSize(width(), height());
}

bool CRepairFormDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            return true;
        case Qt::Key_Delete:
            OnRemoveSelected();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CRepairFormDlg::OnFileListClick() {
    // The frame's keys (Delete, Ctrl+R) then reach its own handling.
    window()->setFocus(Qt::MouseFocusReason);
}

void CRepairFormDlg::OnAddFiles() {
    const QStringList chosen = ChooseOpenFiles(this, kAddTitle, kAddFilters);
    // One file under two names would be repaired twice: names are compared by the file they name.
    ListedFiles listed(m_fileList->Paths());
    for (const QString& path : chosen) {
        if (listed.contains(path)) {
            ShowMessage(this, path + kAlreadyListed);
            continue;
        }
        if (!QFileInfo::exists(path)) {
            ShowMessage(this, kInvalidPath + path, QMessageBox::Ok, QMessageBox::Critical);
            continue;
        }
        listed.append(path);
        m_fileList->InsertPath(path);
    }
}

void CRepairFormDlg::OnRemoveSelected() {
    // Highest row first, so the rows still to go keep their numbers.
    QList<int> rows;
    for (const QModelIndex& index : m_fileList->selectionModel()->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end(), std::greater<>());
    for (const int row : rows)
        m_fileList->removeRow(row);
}

void CRepairFormDlg::OnRemoveAll() {
    if (m_fileList->rowCount() == 0)
        ShowMessage(this, kNothingToRemove);
    m_fileList->setRowCount(0);
}

QString CRepairFormDlg::BrowseDestinationFolder() {
    const std::optional<QUrl> choice = ChooseFolder(this, kDestinationTitle);
    if (!choice)
        return {};
    // A network location or a place without a path on this machine cannot take the output.
    QString path = choice->isLocalFile() ? choice->toLocalFile() : QString();
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) {
        ShowMessage(this, kInvalidDestination);
        return {};
    }
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

void CRepairFormDlg::OnRepairFiles() {
    if (m_fileList->rowCount() == 0) {
        ShowMessage(this, kNothingToRepair);
        return;
    }
    if (IsUserOfficeRunning()) {
        ShowMessage(this, kCloseWord);
        return;
    }
    const QString destination = BrowseDestinationFolder();
    for (QWidget* host = parentWidget(); host; host = host->parentWidget()) {
        if (auto* frame = qobject_cast<CMainFrame*>(host)) {
            frame->m_imageConverter = &m_imageControl;
            break;
        }
    }
    if (destination.isEmpty())
        return;
    // Starting the office takes seconds, and one that hangs holds the check up to the call
    // deadline: the window keeps painting meanwhile. Should the program end during the check,
    // its office processes end at once, so that the check returns and nothing more is started.
    const std::optional<bool> wordInstalled =
        RunWhileUiTurns(IsWordInstalled, platform::AutomationRegistry::endOfficeProcesses);
    if (!wordInstalled)
        return;
    if (!*wordInstalled)
        ShowMessage(this, kNoWord);
    const QString outputRoot = MakeUniqueRootFolder(destination);
    // The batch reports each input that cannot be written on its own; nothing stops here.
    CPathCreator().CreatePath(outputRoot);
    if (!QFileInfo(outputRoot).isDir())
        qCWarning(lcShell) << "Cannot create the output root" << outputRoot;
    CRepairProgressDlg dialog;
    dialog.m_outputRoot = outputRoot;
    dialog.m_inputPaths = m_fileList->Paths();
    RunBatch(dialog);
}

} // namespace mendora
