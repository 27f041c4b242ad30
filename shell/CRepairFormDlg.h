#pragma once

#include "platform/CAxImage.h"

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace mendora {

class CFileListCtrl;
class CRepairProgressDlg;

// The main form: the input list, the Repair File(s) button, the step texts and the hidden image
// converter. The view fills its client area with it; the frame's commands reach its handlers.
class CRepairFormDlg : public QWidget {
    Q_OBJECT
public:
    explicit CRepairFormDlg(QWidget* parent = nullptr);
    ~CRepairFormDlg() override;

    // Asks for documents and puts the new ones on top of the list, the last chosen topmost.
    void OnAddFiles();
    void OnRemoveSelected();
    void OnRemoveAll();
    // Runs one batch over the listed documents into a fresh output root in a folder the user
    // chooses.
    void OnRepairFiles();

    // Lays the list, the picture and the Repair button out for a client area of cx x cy pixels.
    void OnSize(int cx, int cy);
    // The chosen destination folder ending with "/", or "" when the choice was cancelled or is
    // not a local folder.
    QString BrowseDestinationFolder();

    // How the Repair command runs the batch dialog it has filled (modally, by default), and how
    // it tells whether the user runs an office suite of their own. Tests replace them to see
    // what a batch is handed without running it, whatever runs on the machine. Each returns the
    // function it replaced; an empty function brings the real one back.
    using BatchRunner = std::function<void(CRepairProgressDlg& dialog)>;
    using OfficeProbe = std::function<bool()>;
    static BatchRunner SetBatchRunner(BatchRunner runner);
    static OfficeProbe SetOfficeRunningProbe(OfficeProbe probe);

    QLabel* m_bannerBitmap = nullptr;
    QPushButton* m_repairButton = nullptr;
    CFileListCtrl* m_fileList = nullptr;
    // Converts the pictures that the compound-file route carves; handed to the frame by the
    // Repair command.
    platform::CAxImage m_imageControl;

protected:
    void resizeEvent(QResizeEvent* event) override;
    // The key filter of the form and its controls: Enter and Escape do nothing, Delete removes
    // the selected rows and goes on.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnFileListClick();
};

} // namespace mendora
