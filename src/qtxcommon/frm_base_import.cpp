#include "qtxcommon/frm_base_import.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QSaveFile>
#include <QStyledItemDelegate>
#include <QThread>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

#include "common/helvin_dm.h"
#include "controls/hv_edit_str.h"
#include "controls/hv_combobox.h"
#include "controls/hv_label.h"
#include "controls/hv_status_bar.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/threads.h"
#include "platform/date_format.h"
#include "platform/file_ops.h"
#include "platform/folders.h"
#include "platform/http_client.h"
#include "platform/keyboard.h"
#include "qtxcommon/col_select_handlers.h"
#include "qtxcommon/csv_file.h"
#include "qtxcommon/frm_col_select.h"
#include "qtxcommon/frm_csv_file_setting.h"
#include "qtxcommon/import_paths.h"
#include "qtxcommon/import_preview.h"
#include "util/cv_ini_file.h"
#include "util/form_position.h"
#include "util/orvel_folders.h"
#include "util/orvel_identity.h"
#include "util/orvel_messages.h"
#include "util/orvel_numbers.h"

namespace {

constexpr int kDefaultColWidth = 64;

QString ColWidthKey(int Col)
{
    return QStringLiteral("ColWidths[%1]").arg(Col, 3, 10, QChar(u'0'));
}

QString Quoted(QString text)
{
    text.replace(u'"', QStringLiteral("\"\""));
    return u'"' + text + u'"';
}

QString WithSeparator(const QString& folder)
{
    return folder.endsWith(u'/') || folder.endsWith(u'\\') ? folder : folder + u'/';
}

// Draws every data cell of the import grid as the window's CellStyle says.
class TImportCellDelegate : public QStyledItemDelegate
{
public:
    explicit TImportCellDelegate(TFrmBaseImport* Window) : QStyledItemDelegate(Window), FWindow(Window) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const TFrmBaseImport::TCellStyle style = FWindow->CellStyle(index.column(), index.row() + 1);
        option->text = style.Text;
        if (!style.Text.isEmpty())
            option->features |= QStyleOptionViewItem::HasDisplay;
        option->backgroundBrush = QBrush(style.Background);
        option->palette.setColor(QPalette::Text, style.Foreground);
        option->font.setBold(style.Bold);
        option->displayAlignment = style.Alignment;
    }

private:
    TFrmBaseImport* FWindow;
};

// The bar writes the same figure as the progress label beside it (Qt's own
// text rounds down, the label rounds).
class TImportProgressBar : public QProgressBar
{
public:
    using QProgressBar::QProgressBar;
    QString text() const override
    {
        return QString::number(ImportProgressPercent(value() - minimum(), maximum() - minimum())) + u'%';
    }
};

} // namespace

int ImportProgressPercent(int Done, int Total)
{
    return Total > 0 ? static_cast<int>(gloOrvelLib_RoundToInt(100.0 / Total * Done)) : 0;
}

TFrmBaseImport::TFrmBaseImport(QWidget* parent) : QMainWindow(parent)
{
    resize(800, 600);
    FPreview = new TImportPreviewModel(this);
    BuildMenus();
    BuildToolBars();

    auto central = new QWidget(this);
    auto layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    pnTITLE = new THVPanel(central);
    pnTITLE->setObjectName(QStringLiteral("pnTITLE"));
    pnTITLE->SetColorType(pctLight);
    pnTITLE->setFixedHeight(30);
    HVTitle = new THVTitle(pnTITLE);
    HVTitle->setObjectName(QStringLiteral("HVTitle"));
    HVTitle->setGeometry(0, 0, 2000, 30);
    lbOnTimer = new THVLabel(pnTITLE);
    lbOnTimer->setObjectName(QStringLiteral("lbOnTimer"));
    lbOnTimer->SetTransparent(true);
    lbOnTimer->SetBounds(600, 8, 150, 16);
    layout->addWidget(pnTITLE);
    panTop = new THVPanel(central);
    panTop->setObjectName(QStringLiteral("panTop"));
    panTop->setFixedHeight(34);
    layout->addWidget(panTop);

    stgImport = new QTableView(central);
    stgImport->setObjectName(QStringLiteral("stgImport"));
    stgImport->setModel(FPreview);
    stgImport->verticalHeader()->hide();
    // Every row is 20 pixels: the view never measures rows, whatever their number.
    stgImport->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    stgImport->verticalHeader()->setDefaultSectionSize(20);
    stgImport->horizontalHeader()->setMinimumSectionSize(8);
    stgImport->horizontalHeader()->setDefaultSectionSize(kDefaultColWidth);
    stgImport->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    stgImport->setSelectionMode(QAbstractItemView::ContiguousSelection);
    stgImport->setEditTriggers(QAbstractItemView::NoEditTriggers);
    stgImport->setWordWrap(false);
    stgImport->setItemDelegate(new TImportCellDelegate(this));
    FPreview->OnCellText = [this](int Col, int Row) { return Col == FJudgeCol ? GetCellText(Col, Row) : QString(); };
    FPreview->OnCellToolTip = [this](int Col, int Row) { return CellStyle(Col, Row).ToolTip; };
    layout->addWidget(stgImport, 1);

    panProgress = new THVPanel(central);
    panProgress->setObjectName(QStringLiteral("panProgress"));
    panProgress->setFixedHeight(26);
    labProgress = new THVLabel(panProgress);
    labProgress->setObjectName(QStringLiteral("labProgress"));
    labProgress->SetFontColor(0x800000);
    labProgress->SetTransparent(true);
    labProgress->SetBounds(8, 5, 500, 16);
    ProgressBar = new TImportProgressBar(panProgress);
    ProgressBar->setGeometry(520, 4, 260, 18);
    ProgressBar->hide();
    layout->addWidget(panProgress);
    setCentralWidget(central);

    stbBase = new THVStatusBar(this);
    stbBase->setObjectName(QStringLiteral("stbBase"));
    setStatusBar(stbBase);

    Timer = new QTimer(this);
    Timer->setInterval(2000);
    connect(Timer, &QTimer::timeout, this, &TFrmBaseImport::TimerTimer);
    KankakuTimer = new QTimer(this);
    connect(KankakuTimer, &QTimer::timeout, this, &TFrmBaseImport::KankakuTimerTimer);
    queLog = std::make_unique<THVQuery>();
    queImport = std::make_unique<THVQuery>();
}

TFrmBaseImport::~TFrmBaseImport()
{
    // A derived window has run it already; here only the base's own steps remain.
    FormDestroy();
}

void TFrmBaseImport::BuildMenus()
{
    auto action = [this](QMenu* menu, const char* name, const char* key, std::function<void()> slot) {
        QAction* a = menu->addAction(QString::fromLatin1(key));
        a->setObjectName(QString::fromLatin1(name));
        if (slot)
            connect(a, &QAction::triggered, this, [slot] { slot(); });
        return a;
    };
    meiFile = menuBar()->addMenu(QStringLiteral("HVMENU_FILE"));
    meiFile->menuAction()->setObjectName(QStringLiteral("meiFile"));
    meiOpen = action(meiFile, "meiOpen", "FILEIMPORT", [this] { meiOpenClick(); });
    meiFile->addSeparator();
    meiImport = action(meiFile, "meiImport", "MNIMPORTSTART", [this] { meiImportClick(); });
    meiStop = action(meiFile, "meiStop", "MNSTOP", nullptr);
    meiStop->setVisible(false);
    meiFile->addSeparator();
    // The caption of the Edit menu's item: both open the file settings dialog.
    meiFileSetting = action(meiFile, "meiFileSetting", "MNFILESELECT", [this] { meiCsvSetClick(); });
    meiColumnsSetting = action(meiFile, "meiColumnsSetting", "MNSETUP", [this] { meiSetUpClick(); });
    meiFile->addSeparator();
    meiClose = action(meiFile, "meiClose", "MNCLOSE", [this] { meiCloseClick(); });
    meiEdit = menuBar()->addMenu(QStringLiteral("HVMENU_EDIT"));
    meiEdit->menuAction()->setObjectName(QStringLiteral("meiEdit"));
    meiCsvSet = action(meiEdit, "meiCsvSet", "MNFILESELECT", [this] { meiCsvSetClick(); });
    meiSetUp = action(meiEdit, "meiSetUp", "MNPRINTITEMSETUP", [this] { meiSetUpClick(); });
    meiView = menuBar()->addMenu(QStringLiteral("HVMENU_VIEW"));
    meiView->menuAction()->setObjectName(QStringLiteral("meiView"));
    meiToolbar = action(meiView, "meiToolbar", "MNTOOLBAR", nullptr);
    meiToolbar->setCheckable(true);
    meiToolbar->setChecked(true);
    meiToolbar->setVisible(false);
    meiStatusBar = action(meiView, "meiStatusBar", "MNSTATUSBAR", nullptr);
    meiStatusBar->setCheckable(true);
    meiStatusBar->setChecked(true);
    // The item toggles its own check before the click handler lays out.
    connect(meiStatusBar, &QAction::triggered, this, [this] {
        stbBase->setVisible(meiStatusBar->isChecked());
    });
}

void TFrmBaseImport::BuildToolBars()
{
    auto button = [](QToolBar* bar, const char* name, const char* key, int w, int h) {
        auto b = new THVToolButton(bar);
        b->setObjectName(QString::fromLatin1(name));
        if (*key)
            b->SetHVResourceKey(QString::fromLatin1(key));
        b->setFixedSize(w, h);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        bar->addWidget(b);
        return b;
    };
    QToolBar* bar1 = addToolBar(QStringLiteral("ToolBar1"));
    bar1->setObjectName(QStringLiteral("ToolBar1"));
    bar1->setMovable(false);
    tobFile = button(bar1, "tobFile", "HVMENU_FILE", 87, 21);
    tobFile->setMenu(meiFile);
    tobFile->setPopupMode(QToolButton::InstantPopup);
    tobEdit = button(bar1, "tobEdit", "HVMENU_EDIT", 87, 21);
    tobEdit->setMenu(meiEdit);
    tobEdit->setPopupMode(QToolButton::InstantPopup);
    bar1->actions().at(1)->setVisible(false);
    tobView = button(bar1, "tobView", "HVMENU_VIEW", 87, 21);
    tobView->setMenu(meiView);
    tobView->setPopupMode(QToolButton::InstantPopup);
    addToolBarBreak();
    QToolBar* bar2 = addToolBar(QStringLiteral("ToolBar2"));
    bar2->setObjectName(QStringLiteral("ToolBar2"));
    bar2->setMovable(false);
    tobOpen = button(bar2, "tobOpen", "CSVFILEREAD", 84, 52);
    connect(tobOpen, &QToolButton::clicked, this, &TFrmBaseImport::meiOpenClick);
    bar2->addSeparator();
    tobImport = button(bar2, "tobImport", "IMPORTSTART", 84, 52);
    connect(tobImport, &QToolButton::clicked, this, &TFrmBaseImport::meiImportClick);
    HVToolButton3 = button(bar2, "HVToolButton3", "", 84, 52);
    bar2->actions().last()->setVisible(false);
    bar2->addSeparator();
    HVToolButton4 = button(bar2, "HVToolButton4", "HVCLOSE", 84, 52);
    connect(HVToolButton4, &QToolButton::clicked, this, &TFrmBaseImport::meiCloseClick);
}

QString TFrmBaseImport::Caption(const QString& Key) const
{
    return gloOrvelLib_GetCaption(Key);
}

QString TFrmBaseImport::ClassSection() const
{
    return QString::fromLatin1(metaObject()->className());
}

QString TFrmBaseImport::SetUpIniFileName()
{
    QString name = gloOrvelLib_GetExeFileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0)
        name = name.left(dot);
    return gloOrvelLib_GetUserFolder(QStringLiteral("SetUp")) + name + QStringLiteral(".ini");
}

// ---- Creation and closing -------------------------------------------------------------

void TFrmBaseImport::FormCreate()
{
    if (FCreated)
        return;
    FCreated = true;
    FAutoExecuteFlg = false;
    FKankakuExecuteFlg = false;
    for (const char* key : {"NEW", "SYUSEI", "LOCK", "INF", "SKIP"})
        FCaptionDic[QString::fromLatin1(key)] = Caption(QString::fromLatin1(key));
    FLogList.clear();
    FVersion = gloOrvelLib_GetExeVersion();
    FCap_JudgeCol = Caption(QStringLiteral("KEKKA"));
    FImpManager = std::make_unique<TImportManager>(ClassSection(), QString());
    if (!Initialize())
        QCoreApplication::exit(0);
    FFileOpenTypeSet = ImpManager()->FileType == fstTabSep ? TFileExtensionSet{fstTabSep}
                                                           : TFileExtensionSet{fstCommaSep};
    ApplyFonts();
    setWindowTitle(HVTitle->Caption().trimmed());
    FPreview->SetHeader(FJudgeCol, FCap_JudgeCol, nullptr);
    gloOrvelLib_LoadFormPosition(this, QString());
    gloOrvelLib_SetMenuCaptions(this);
    for (THVLabel* l : findChildren<THVLabel*>())
        l->Loaded();
    std::unique_ptr<TCvMemIniFile> ini = CreateIniFile(gloOrvelLib_GetFormIniFileName());
    ReadGridIni(*ini);
}

bool TFrmBaseImport::Initialize()
{
    {
        std::unique_ptr<TCvMemIniFile> ini = CreateIniFile(SetUpIniFileName());
        ReadSetUpIni(*ini);
    }
    QString mode = QStringLiteral("MANUAL");
    if (!FAutoExecuteFlg)
        FAutoExecuteFlg = IsAutoParam();
    if (FAutoExecuteFlg)
        mode = QStringLiteral("AUTOMATIC");
    FWriteIniFlg = false;
    WriteLog(0, gloOrvelLib_GetMessage(QStringLiteral("MES_STARTUP"), Caption(QStringLiteral("PROGRAM"))) + u':' +
                    Caption(mode),
             {lgInfo}, 0);
    FWriteIniFlg = true;
    ImpManager()->Lock = false;
    DefineColumns();
    ImpManager()->DefaultSetting();
    SetCsvFile(nullptr);
    FStartCol = 2;
    FJudgeCol = 1;
    FPreview->SetStartCol(FStartCol);
    stgImport->setColumnWidth(0, 18);
    FprogressLogKbn = {lgInfo, lgWarn, lgFailure};
    return true;
}

void TFrmBaseImport::FormDestroy()
{
    if (FDestroyed || !FCreated)
        return;
    // A run still going on ends with its finishing step first.
    WaitForRun();
    FDestroyed = true;
    try {
        gloOrvelLib_SaveFormPosition(this, QString());
    } catch (const std::exception&) {
        // The position is not worth an error at closing.
    }
    try {
        std::unique_ptr<TCvMemIniFile> ini = CreateIniFile(gloOrvelLib_GetFormIniFileName());
        const QString section = ClassSection();
        ini->WriteBool(section, QStringLiteral("TOOLBAR"), meiToolbar->isChecked());
        ini->WriteBool(section, QStringLiteral("STATUSBAR"), meiStatusBar->isChecked());
        if (FWriteIniFlg)
            WriteGridIni(*ini);
        ini->UpdateFile();
    } catch (const std::exception&) {
        // Written as far as it went; closing goes on.
    }
    Finalize();
    FCaptionDic.clear();
    FLogList.clear();
}

void TFrmBaseImport::Finalize()
{
    TImportManager* m = ImpManager();
    if (!m)
        return;
    if (m->Lock)
        m->DeleteLockfile(GetLockFileName());
    try {
        WriteLog(3, gloOrvelLib_GetMessage(QStringLiteral("MES_SHUTDOWN"), Caption(QStringLiteral("PROGRAM"))) + u':' +
                        Caption(FAutoExecuteFlg ? QStringLiteral("AUTOMATIC") : QStringLiteral("MANUAL")),
                 {lgInfo}, 0);
    } catch (const std::exception&) {
        // A log that cannot be written does not stop the shutdown.
    }
    FCsvFile.reset();
    FImpManager.reset();
}

void TFrmBaseImport::closeEvent(QCloseEvent* event)
{
    if (FRunning) {
        // An operator's Close is asked once; the end of the program (its
        // requests are cancelled) and an automatic run are not asked.
        if (!FStopRequested && !plat::HttpRequestsCancelled() && !FAutoExecuteFlg &&
            gloOrvelLib_MessageDlg(Caption(QStringLiteral("MES_IMPORTSTOPQUERY")), mtConfirmation, {mbYes, mbCancel}, 0) !=
                plat::mr::Yes) {
            event->ignore();
            return;
        }
        // The run may have ended while the question was open.
        if (FRunning) {
            FStopRequested = true;
            FCloseWhenStopped = true;
            stbBase->SetMessage(Caption(QStringLiteral("MES_IMPORTSTOPPING")));
            event->ignore();
            return;
        }
    }
    QMainWindow::closeEvent(event);
}

bool TFrmBaseImport::StopRequested() const
{
    return FStopRequested || plat::HttpRequestsCancelled();
}

void TFrmBaseImport::ApplyFonts()
{
    if (!HelvinDM || HelvinDM->InputFont.Name.isEmpty())
        return;
    QFont f = font();
    f.setFamily(HelvinDM->InputFont.Name);
    if (HelvinDM->InputFont.Size > 0)
        f.setPointSize(HelvinDM->InputFont.Size);
    setFont(f);
}

std::unique_ptr<TCvMemIniFile> TFrmBaseImport::CreateIniFile(const QString& Path)
{
    return std::make_unique<TCvMemIniFile>(Path);
}

std::unique_ptr<TCsvFile> TFrmBaseImport::CreateCsvFile(const QString& Path)
{
    return std::make_unique<TCsvFile>(Path);
}

void TFrmBaseImport::ReadSetUpIni(TCvMemIniFile& Ini)
{
    ImpManager()->SetUpReadIni(Ini);
}

void TFrmBaseImport::WriteSetUpIni(TCvMemIniFile& Ini)
{
    ImpManager()->SetUpWriteIni(Ini);
}

bool TFrmBaseImport::IsAutoParam()
{
    const QStringList params = gloOrvelLib_CommandLineParams();
    return std::any_of(params.begin(), params.end(),
                       [](const QString& p) { return p.toUpper() == QStringLiteral("/AUTO"); });
}

void TFrmBaseImport::SetCsvFile(std::unique_ptr<TCsvFile> Value)
{
    FCsvFile = std::move(Value);
    SetImportEnabled(FCsvFile != nullptr);
}

void TFrmBaseImport::SetImportEnabled(bool Value)
{
    meiImport->setEnabled(Value);
    tobImport->setEnabled(Value);
}

TColumnInfo* TFrmBaseImport::AddColumn(const QString& FieldNM, const QString& Caption, TFieldType FieldType,
                                       int MaxLength, int MaxDecimal, bool PrimaryKey, bool MustFlg, bool DefaultFlg,
                                       bool LengthCutFlg)
{
    if (FieldNM == TImportManager::NullColumnName)
        throw EArgumentException(QStringLiteral("フィールド名\"NULL_COLUMN\"は予約語のため、使用できません。"));
    TColumnInfo* c = ImpManager()->AddColumnInfo();
    c->FieldNM = FieldNM;
    c->Caption = Caption;
    c->FieldType = FieldType;
    c->MaxLength = MaxLength;
    c->MaxDecimal = MaxDecimal;
    c->PrimaryKey = PrimaryKey;
    c->MustFlg = MustFlg;
    c->DefaultFlg = DefaultFlg;
    c->LengthCutFlg = LengthCutFlg;
    return c;
}

// ---- Log routing -------------------------------------------------------------------------

void TFrmBaseImport::WriteLog(int Stage, const QString& Msg, TLogKbnSet Kinds, int LineNo)
{
    QString msg = Msg;
    if (Stage == 2) {
        QString prefix = Caption(QStringLiteral("FMT_OF_LINE"));
        prefix.replace(QStringLiteral("%d"), QString::number(LineNo));
        msg = prefix + u':' + Msg;
    }
    const QString rowText = FCsvFile ? FCsvFile->Text() : QString();
    if (Kinds.Contains(lgFailure) || Kinds.Contains(lgWarn)) {
        const std::lock_guard<std::mutex> lock(FLogMutex);
        FLogList << plat::DateToStr(plat::Date()) + u'\t' + plat::TimeToStr(plat::Now()) + u'\t' + msg;
        if (!rowText.isEmpty())
            FLogList << rowText;
    } else if (Kinds.Contains(lgInfo)) {
        ImpManager()->LogOutPut(msg, rowText, FVersion, Kinds);
    }
}

// ---- Grid ---------------------------------------------------------------------------------

void TFrmBaseImport::SetGridColumns(int)
{
    TImportManager* m = ImpManager();
    FPreview->SetColCount(FStartCol + m->SelColInfoCount());
    FPreview->ClearHeaders(FStartCol);
    for (int i = 0; i < m->SelColInfoCount(); ++i) {
        TColumnInfo* c = m->GetSelColInfo(i);
        FPreview->SetHeader(FStartCol + i, c->Caption, c);
        stgImport->setColumnWidth(FStartCol + i, c->ColWidth);
    }
    stgImport->setColumnWidth(0, 18);
}

void TFrmBaseImport::ClearGrid()
{
    FPreview->ClearRows();
}

void TFrmBaseImport::ReadGridIni(TCvMemIniFile& Ini)
{
    const QString section = ClassSection();
    meiToolbar->setChecked(Ini.ReadBool(section, QStringLiteral("TOOLBAR"), meiToolbar->isChecked()));
    meiStatusBar->setChecked(Ini.ReadBool(section, QStringLiteral("STATUSBAR"), meiStatusBar->isChecked()));
    stbBase->setVisible(meiStatusBar->isChecked());
    ImpManager()->GRDReadIni(Ini);
    SetGridColumns(0);
    for (int i = 1; i < FPreview->ColCount(); ++i) {
        const int w = Ini.ReadInteger(QStringLiteral("SelColInfo"), ColWidthKey(i), kDefaultColWidth);
        stgImport->setColumnWidth(i, w);
        if (TColumnInfo* c = FPreview->HeaderObject(i))
            c->ColWidth = w;
    }
}

void TFrmBaseImport::WriteGridIni(TCvMemIniFile& Ini)
{
    ImpManager()->GRDWriteIni(Ini);
    for (int i = 1; i < FPreview->ColCount(); ++i)
        Ini.WriteInteger(QStringLiteral("SelColInfo"), ColWidthKey(i), stgImport->columnWidth(i));
}

void TFrmBaseImport::meiStatusBarClick()
{
    meiStatusBar->setChecked(!meiStatusBar->isChecked());
    stbBase->setVisible(meiStatusBar->isChecked());
}

// ---- Opening a file ---------------------------------------------------------------------

void TFrmBaseImport::meiOpenClick()
{
    if (FRunning)
        return;
    ProgressBar->hide();
    Timer->stop();
    labProgress->Clear();
    int colCount = 0;
    OpenCsv(colCount);
    FPreview->SetColCount(colCount);
    ImpManager()->Results().Clear();
    ProgressBar->setValue(0);
    ProgressBar->setMaximum(FPreview->RowCount() - 1);
    stgImport->viewport()->update();
}

bool TFrmBaseImport::FailOpen(const QString& Msg)
{
    WriteLog(1, Msg, {lgInfo, lgFailure}, 0);
    // Outside a run nothing else would save the line: it goes to the file now.
    if (!FRunning)
        FlushErrorLog();
    // A file read stopped by the program's end is logged only: a message box
    // would hold the end up.
    if (!FAutoExecuteFlg && !plat::HttpRequestsCancelled())
        gloOrvelLib_MessageDlg(Msg, mtError, {mbOK}, 0);
    OpenTargetChanged();
    return false;
}

QString TFrmBaseImport::OpenTarget()
{
    TImportManager& m = *ImpManager();
    if (m.CsvFileFolderPath.isEmpty() || !QFileInfo(m.CsvFileFolderPath).isDir())
        return QString();
    const QString name = m.MultiImport ? GetNextCsvFile() : m.CsvFileNM;
    if (!IsPlainImportName(name))
        return QString();
    const QString path = WithSeparator(m.CsvFileFolderPath) + name;
    return QFileInfo(path).isFile() ? path : QString();
}

bool TFrmBaseImport::OpenCsv(int& ColCount)
{
    TImportManager& m = *ImpManager();
    ColCount = FStartCol + m.SelColInfoCount();
    if (m.CsvFileFolderPath.isEmpty())
        return FailOpen(gloOrvelLib_GetMessage(QStringLiteral("MES_ERRSITEI"), Caption(QStringLiteral("FILEPATH"))));
    if (!m.MultiImport && m.CsvFileNM.isEmpty())
        return FailOpen(gloOrvelLib_GetMessage(QStringLiteral("MES_ERRSITEI"), Caption(QStringLiteral("FILENAME"))));
    if (!QFileInfo(m.CsvFileFolderPath).isDir())
        return FailOpen(gloOrvelLib_GetMessage(QStringLiteral("MES_NOTFOUND"), Caption(QStringLiteral("FILEPATH"))));
    const QString folder = WithSeparator(m.CsvFileFolderPath);
    if (m.MultiImport)
        m.CsvFileNM = GetNextCsvFile();
    const QString path = folder + m.CsvFileNM;
    // A stored name with path parts would open a file outside the folder.
    if (!IsPlainImportName(m.CsvFileNM) || !QFileInfo(path).isFile())
        return FailOpen(gloOrvelLib_GetMessage(QStringLiteral("MES_NOTFOUND"), Caption(QStringLiteral("FILE"))));
    if (!m.Lock && !m.CreateLockfile(GetLockFileName())) {
        QString lockName;
        try {
            lockName = QFileInfo(m.LockFileName(GetLockFileName())).fileName();
        } catch (const std::exception&) {
            lockName = GetLockFileName().isEmpty() ? m.SuffixLockName : GetLockFileName();
        }
        // Something that is no regular file at the lock file's place is not
        // another window's lock: it must be removed by hand.
        QString place;
        switch (m.LockPlaceKind()) {
        case plat::TPathKind::Directory: place = QStringLiteral("LOCKPLACE_FOLDER"); break;
        case plat::TPathKind::SymbolicLink: place = QStringLiteral("LOCKPLACE_LINK"); break;
        case plat::TPathKind::Other: place = QStringLiteral("LOCKPLACE_OTHER"); break;
        default: break;
        }
        if (!place.isEmpty())
            return FailOpen(gloOrvelLib_GetMessageArgs(QStringLiteral("MES_LOCKPLACE"),
                                                       {Quoted(lockName), Caption(place)}));
        return FailOpen(gloOrvelLib_GetMessage(QStringLiteral("MES_ERRLOCKITEM"), Quoted(lockName)));
    }
    ClearGrid();
    SetCsvFile(nullptr);
    auto readFailed = [&](const Exception& E) {
        const QString msg =
            Caption(QStringLiteral("MES_ERRFILEREAD")) + E.Message() + QStringLiteral(" (") + m.CsvFileNM + u')';
        SetCsvFile(nullptr);
        ClearGrid();
        m.DeleteLockfile(GetLockFileName());
        return FailOpen(msg);
    };
    try {
        SetCsvFile(CreateCsvFile(path));
        m.SetOpenedCsvFile(path);
    } catch (const Exception& E) {
        return readFailed(E);
    }
    // A read error while the preview fills is handled like a failed open: the
    // lock is given back and no file is set.
    try {
        FillPreview(ColCount);
    } catch (const Exception& E) {
        return readFailed(E);
    }
    return true;
}

void TFrmBaseImport::FillPreview(int& ColCount)
{
    TCsvFile& csv = *FCsvFile;
    std::vector<const QString*> fields;
    struct TFillGuard
    {
        TImportPreviewModel* Model;
        ~TFillGuard() { Model->EndFill(); }
    } guard{FPreview};
    FPreview->BeginFill();
    // The import takes exactly the lines read here: the bytes are kept and
    // the run reads them, not the file again.
    csv.RecordBytes();
    csv.First();
    for (int i = 0; i < ImpManager()->TitleRowCount && !csv.Eof(); ++i)
        csv.Next();
    // Blank lines at the very end of the file are no rows (spreadsheet
    // exports often end that way): they are shown only when a row follows.
    std::vector<QStringList> blanks;
    while (!csv.Eof()) {
        const int n = csv.FieldCount();
        if (csv.Text().trimmed().isEmpty()) {
            QStringList& blank = blanks.emplace_back();
            for (int j = 0; j < n; ++j)
                blank << csv.GetFields(j).AsString();
            csv.Next();
            continue;
        }
        for (const QStringList& blank : blanks) {
            ColCount = std::max(ColCount, FStartCol + static_cast<int>(blank.size()));
            FPreview->AppendRow(blank.constData(), static_cast<int>(blank.size()));
        }
        blanks.clear();
        ColCount = std::max(ColCount, FStartCol + n);
        fields.resize(static_cast<std::size_t>(n));
        for (int j = 0; j < n; ++j)
            fields[static_cast<std::size_t>(j)] = &csv.GetFields(j).AsString();
        FPreview->AppendRow(fields.data(), n);
        csv.Next();
    }
    csv.ReplayBytes();
}

QString TFrmBaseImport::GetNextCsvFile()
{
    TImportManager& m = *ImpManager();
    const QString ext = m.FileType == fstTabSep ? QStringLiteral("tsv") : QStringLiteral("csv");
    QString lockName;
    try {
        lockName = QFileInfo(m.LockFileName(GetLockFileName())).fileName();
    } catch (const std::exception&) {
        lockName.clear();
    }
    QStringList keys;
    const QDir dir(m.CsvFileFolderPath);
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Hidden)) {
        if (info.suffix().compare(ext, Qt::CaseInsensitive) != 0)
            continue;
        if (!lockName.isEmpty() && info.fileName() == lockName)
            continue;
        if (FAutoDoneFiles.contains(info.fileName()))
            continue;
        const QString stamp = m.SortType == fsortFileAge
                                  ? info.lastModified().toString(QStringLiteral("yyyyMMddHHmmss"))
                                  : QStringLiteral("yyyymmddhhnnss");
        keys << stamp + u'_' + info.fileName();
    }
    if (keys.isEmpty())
        return QString();
    std::sort(keys.begin(), keys.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return keys.first().mid(15);
}

// ---- The column command -----------------------------------------------------------------

std::unique_ptr<TFrmQtxColSelect> TFrmBaseImport::CreateColSelectForm()
{
    return std::make_unique<TFrmQtxColSelect>(this);
}

std::unique_ptr<TFrmQtxColSelect> TFrmBaseImport::PrepareColSelectForm()
{
    TImportManager& m = *ImpManager();
    for (int i = FStartCol; i < FPreview->ColCount(); ++i)
        if (TColumnInfo* c = FPreview->HeaderObject(i))
            c->ColWidth = stgImport->columnWidth(i);
    std::unique_ptr<TFrmQtxColSelect> dlg = CreateColSelectForm();
    ColSelect::WireHandlers(*dlg, m);
    dlg->chbFirstRowTitle->setChecked(m.TitleRowCount > 0);
    dlg->edsDateFormat->setText(m.DateFormat);
    QStringList selected;
    for (int i = 0; i < m.SelColInfoCount(); ++i) {
        TColumnInfo* c = m.GetSelColInfo(i);
        TFrmQtxColSelect::AddItem(dlg->lbSelect, c->Caption, c);
        selected << c->FieldNM;
    }
    for (int i = 0; i < m.AllColInfoCount(); ++i) {
        TColumnInfo* c = m.GetAllColInfo(i);
        if (!selected.contains(c->FieldNM))
            TFrmQtxColSelect::AddItem(dlg->lbNoSelect, c->Caption, c);
    }
    return dlg;
}

void TFrmBaseImport::TakeColSelectResult(TFrmQtxColSelect& Dlg)
{
    if (FRunning)
        return;
    TImportManager& m = *ImpManager();
    m.DateFormat = Dlg.edsDateFormat->text();
    m.TitleRowCount = Dlg.chbFirstRowTitle->isChecked() ? 1 : 0;
    QStringList names;
    for (int i = 0; i < Dlg.lbSelect->count(); ++i)
        if (TColumnInfo* c = TFrmQtxColSelect::ColumnAt(Dlg.lbSelect, i))
            names << c->FieldNM;
    m.SelColInfoSetting(names);
    SetGridColumns(1);
    stgImport->viewport()->update();
    // The open file must be opened again with the new columns.
    SetImportEnabled(false);
    if (FKankakuExecuteFlg)
        KankakuTimer->start();
}

void TFrmBaseImport::meiSetUpClick()
{
    if (FRunning)
        return;
    std::unique_ptr<TFrmQtxColSelect> dlg = PrepareColSelectForm();
    const bool timerRan = KankakuTimer->isActive();
    KankakuTimer->stop();
    if (dlg->exec() != QDialog::Accepted) {
        if (timerRan)
            KankakuTimer->start();
        return;
    }
    TakeColSelectResult(*dlg);
}

// ---- The file settings command --------------------------------------------------------------

std::unique_ptr<TFrmQtxCsvFileSetting> TFrmBaseImport::PrepareFileSetting()
{
    TImportManager& m = *ImpManager();
    auto dlg = std::make_unique<TFrmQtxCsvFileSetting>(this);
    dlg->SetFileType(FFileOpenTypeSet);
    dlg->edsCsvFileFolder->setText(m.CsvFileFolderPath);
    dlg->edsCsvFileNM->setText(m.CsvFileNM);
    dlg->edsSuffixLockNm->setText(m.SuffixLockName);
    dlg->edsSuffixLockNm->SetHVLabelCaption(Caption(QStringLiteral("LOCKFILENAME")) + QStringLiteral("  ") +
                                            m.PrefixLockName + u'-');
    dlg->edsLogFolder->setText(m.LogFolderPath);
    dlg->edsErrLogFolder->setText(m.ErrLogFolderPath);
    dlg->chbExportLogFile->setChecked(m.ExportLog);
    dlg->chbExportErrorLog->setChecked(m.ExportErrLog);
    dlg->rdbMoveAfterImp->setChecked(true);
    if (m.FileOpeKbn == fokDelete)
        dlg->rdbDeleteAfterImp->setChecked(true);
    dlg->edsMoveDiffFolder->setText(m.AfterMoveFolderPath);
    dlg->chbMultiImport->setChecked(m.MultiImport);
    dlg->cobFileExt->setCurrentIndex(m.FileType == fstTabSep ? 1 : 0);
    dlg->cobFileOrd->setCurrentIndex(static_cast<int>(m.SortType));
    return dlg;
}

void TFrmBaseImport::TakeFileSetting(TFrmQtxCsvFileSetting& Dlg)
{
    if (FRunning)
        return;
    TImportManager& m = *ImpManager();
    // The folder or name may change: the lock goes first.
    if (m.Lock)
        m.DeleteLockfile(GetLockFileName());
    m.CsvFileFolderPath = Dlg.edsCsvFileFolder->text();
    m.CsvFileNM = Dlg.edsCsvFileNM->text();
    m.SuffixLockName = Dlg.edsSuffixLockNm->text();
    m.LogFolderPath = Dlg.edsLogFolder->text();
    m.ErrLogFolderPath = Dlg.edsErrLogFolder->text();
    m.ExportLog = Dlg.chbExportLogFile->isChecked();
    m.ExportErrLog = Dlg.chbExportErrorLog->isChecked();
    m.MultiImport = Dlg.chbMultiImport->isChecked();
    m.FileType = Dlg.cobFileExt->currentIndex() == 1 ? fstTabSep : fstCommaSep;
    m.SortType = Dlg.cobFileOrd->currentIndex() == 1 ? fsortFileAge : fsortFileName;
    m.FileOpeKbn = Dlg.rdbDeleteAfterImp->isChecked() ? fokDelete : fokMove;
    m.AfterMoveFolderPath = Dlg.edsMoveDiffFolder->text();
    // The next dialog checks the file name against the kind chosen now.
    FFileOpenTypeSet = m.FileType == fstTabSep ? TFileExtensionSet{fstTabSep} : TFileExtensionSet{fstCommaSep};
    if (FCsvFile) {
        SetCsvFile(nullptr);
        ClearGrid();
    }
    std::unique_ptr<TCvMemIniFile> ini = CreateIniFile(SetUpIniFileName());
    WriteSetUpIni(*ini);
    ini->UpdateFile();
    OpenTargetChanged();
}

int TFrmBaseImport::ShowFileSetting()
{
    if (FRunning)
        return QDialog::Rejected;
    std::unique_ptr<TFrmQtxCsvFileSetting> dlg = PrepareFileSetting();
    const int result = dlg->exec();
    if (result == QDialog::Accepted)
        TakeFileSetting(*dlg);
    return result;
}

// ---- The import run -------------------------------------------------------------------------

void TFrmBaseImport::SetRunCommandsEnabled(bool Value)
{
    for (QAction* a : {meiOpen, meiFileSetting, meiColumnsSetting, meiCsvSet, meiSetUp})
        a->setEnabled(Value);
    tobOpen->setEnabled(Value);
    if (!Value)
        SetImportEnabled(false);
}

int TFrmBaseImport::MessageCol() const
{
    return FJudgeCol + ImpManager()->SelColInfoCount() + 1;
}

void TFrmBaseImport::meiImportClick()
{
    if (FRunning || !FCsvFile)
        return;
    {
        QString refusal;
        if (!CanStartImport(refusal)) {
            FailOpen(refusal);
            return;
        }
    }
    TImportManager& m = *ImpManager();
    auto leftList = std::make_shared<QStringList>();
    auto delList = std::make_shared<QStringList>();
    if (m.LogFolderPath.isEmpty() || !QFileInfo(m.LogFolderPath).isDir())
        m.LogFolderPath = gloOrvelLib_GetUserFolder(QStringLiteral("LOG"));
    ProgressBar->show();
    Timer->start();
    {
        const std::lock_guard<std::mutex> lock(FLogMutex);
        FLogList.clear();
    }
    if (m.ErrLogFilename().isEmpty())
        m.PrepareErrLogFile(QStringLiteral("log"), plat::Date());
    QFile errLog(m.ErrLogFilename());
    if (!m.ErrLogFilename().isEmpty() && errLog.open(QIODevice::ReadOnly)) {
        QString text = plat::FromSystemCodePageLossy(errLog.readAll());
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QStringList lines = text.split(u'\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        const std::lock_guard<std::mutex> lock(FLogMutex);
        FLogList = lines;
    }
    WriteLog(1, Caption(QStringLiteral("IMPORTSTART")) + u':' + m.CsvFileNM, {lgInfo}, 0);

    FColCountRun = FStartCol + m.SelColInfoCount() + 1;
    if (FPreview->ColCount() < FColCountRun) {
        FPreview->SetColCount(FColCountRun);
        stgImport->setColumnWidth(FColCountRun - 1, 256);
    }
    if (FPreview->ColCount() == FColCountRun)
        FPreview->SetHeader(FColCountRun - 1, FCaptionDic[QStringLiteral("INF")], nullptr);

    FRunning = true;
    FStopRequested = false;
    FRowIndex = 0;
    FLastAfterImport = TAfterImportResult{};
    SetRunCommandsEnabled(false);
    plat::RunTask([this, leftList, delList] {
        // Whatever escapes the rows, the finishing step runs.
        std::exception_ptr escaped;
        try {
            ImportRows(*leftList, *delList);
            ThreadStep(QStringLiteral("WORKER"));
        } catch (...) {
            escaped = std::current_exception();
        }
        try {
            plat::Synchronize([this, leftList, escaped] { FinishImport(*leftList, escaped); });
        } catch (...) {
            // FinishImport handles its own errors; nothing is left to report here.
        }
    });
}

void TFrmBaseImport::ImportRows(QStringList& LeftList, QStringList& DelList)
{
    FStoppedEarly = true;
    FNoDataRows = false;
    if (!BeforeImport())
        return;
    TImportManager& m = *ImpManager();
    TCsvFile& csv = *FCsvFile;
    int lineNo = 1;
    FRowIndex = 0;
    csv.First();
    for (int i = 0; i < m.TitleRowCount && !csv.Eof(); ++i) {
        LeftList << csv.Text();
        DelList << csv.Text();
        csv.Next();
        ++lineNo;
    }
    QString msg;
    FStoppedEarly = false;
    while (!csv.Eof()) {
        // Close or the end of the program: no new row.
        if (StopRequested()) {
            FStoppedEarly = true;
            WriteLog(2, Caption(QStringLiteral("MES_IMPORTSTOPPED")), {lgFailure}, lineNo);
            break;
        }
        if (csv.Text().trimmed().isEmpty()) {
            // A blank line ends the import; lines after it that hold data are
            // not imported, so the file stays and the log says where it stopped.
            const int blankLine = lineNo;
            for (csv.Next(); !csv.Eof(); csv.Next()) {
                if (!csv.Text().trimmed().isEmpty()) {
                    FStoppedEarly = true;
                    WriteLog(2, Caption(QStringLiteral("MES_BLANKLINESTOP")), {lgFailure}, blankLine);
                    break;
                }
            }
            break;
        }
        QString code = QStringLiteral("OK");
        TLogKbn logKbn = lgInfo;
        QString result;
        try {
            const bool ok = CsvImport(FRowIndex, msg, logKbn);
            if (logKbn == lgNew)
                msg = QStringLiteral("I");
            else if (logKbn == lgEdit)
                msg = QStringLiteral("U");
            else if (logKbn == lgSkip)
                code = QStringLiteral("SP");
            if (!ok) {
                if (logKbn == lgWarn)
                    code = QStringLiteral("LK");
                else if (logKbn == lgFailure)
                    code = QStringLiteral("NG");
                WriteLog(2, msg, {logKbn}, lineNo);
                LeftList << csv.Text();
            }
            result = code + u':' + msg;
        } catch (const Exception& E) {
            LogException(E, lineNo);
            LeftList << csv.Text();
            logKbn = lgFailure;
            result = QStringLiteral("NG:Exception: ") + E.Message();
        }
        m.Results().Set(m.TitleRowCount < 1 ? lineNo : lineNo - m.TitleRowCount, result);
        if (m.FileOpeKbn == fokDelete)
            DelList << csv.Text();
        ++lineNo;
        ++FRowIndex;
        csv.Next();
    }
    if (FRowIndex == 0 && !FStoppedEarly) {
        // An empty file, or one of title and blank lines: the grid's one
        // empty row says why nothing was imported, and the file stays.
        FNoDataRows = true;
        const QString noData = Caption(QStringLiteral("MES_NODATAROWS"));
        WriteLog(1, noData, {lgFailure}, 0);
        m.Results().Set(1, QStringLiteral("NG:") + noData);
    }
}

bool TFrmBaseImport::CsvImport(int RowIndex, QString& ErrMsg, TLogKbn& LogKbn)
{
    return CheckRow(RowIndex, true, ErrMsg, LogKbn);
}

bool TFrmBaseImport::CheckRow(int, bool, QString& ErrMsg, TLogKbn& LogKbn)
{
    TImportManager& m = *ImpManager();
    LogKbn = lgFailure;
    const int count = m.SelColInfoCount();
    const int fields = FCsvFile->FieldCount();
    for (int i = 0; i < count; ++i) {
        if (i > fields - 1) {
            for (int j = i; j < count; ++j) {
                TColumnInfo* c = m.GetSelColInfo(j);
                if (c->MustFlg) {
                    ErrMsg = gloOrvelLib_GetMessage(QStringLiteral("MES_NULLERROR"), c->Caption);
                    return false;
                }
            }
            return true;
        }
        QString errId;
        if (!ColumnValueSet(m.GetSelColInfo(i), FCsvFile->GetFields(i), ErrMsg, errId))
            return false;
    }
    return true;
}

bool TFrmBaseImport::ColumnValueSet(TColumnInfo* Column, const TFieldData& Field, QString& ErrMsg, QString& ErrID)
{
    ErrMsg.clear();
    return ImpManager()->ColumnValueSet(Column, Field, ErrMsg, ErrID);
}

void TFrmBaseImport::LogException(const Exception& E, int LineNo)
{
    WriteLog(1, E.Message(), {lgFailure}, LineNo);
}

bool TFrmBaseImport::CanDeleteCsv(int LeftCount)
{
    return LeftCount <= ImpManager()->TitleRowCount;
}

void TFrmBaseImport::SaveErrorLog()
{
    QStringList lines;
    {
        const std::lock_guard<std::mutex> lock(FLogMutex);
        lines = FLogList;
    }
    WriteErrorLogFile(lines, false);
}

void TFrmBaseImport::FlushErrorLog()
{
    QStringList lines;
    {
        const std::lock_guard<std::mutex> lock(FLogMutex);
        lines.swap(FLogList);
    }
    WriteErrorLogFile(lines, true);
}

void TFrmBaseImport::WriteErrorLogFile(const QStringList& Lines, bool Append)
{
    if (Lines.isEmpty())
        return;
    TImportManager& m = *ImpManager();
    if (m.ErrLogFilename().isEmpty())
        m.PrepareErrLogFile(QStringLiteral("log"), plat::Date());
    const QString path = m.ErrLogFilename();
    if (path.isEmpty())
        return;
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray bytes = plat::ToSystemCodePageLossy(Lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    if (Append) {
        try {
            plat::AppendLinesToFileLocked(path, bytes);
        } catch (const EInOutError&) {
            // As before: a log that cannot be written does not stop the run.
        }
        return;
    }
    // The whole list replaces the file: written aside, then put in place.
    QSaveFile f(path);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(bytes);
        f.commit();
    }
}

void TFrmBaseImport::FinishImport(QStringList& LeftList, std::exception_ptr Escaped)
{
    TImportManager& m = *ImpManager();
    // A file that changed since Open holds rows nobody saw: it stays.
    const QString fileChange = FCsvFile ? FCsvFile->ChangedSinceRead() : QString();
    // The last progress first: the window's own step may put a summary there.
    ShowProgress();
    try {
        ThreadStep(QStringLiteral("UI"));
    } catch (...) {
        if (!Escaped)
            Escaped = std::current_exception();
    }
    if (!fileChange.isEmpty()) {
        labProgress->SetCaption(labProgress->Caption() + u' ' + fileChange);
        WriteLog(1, fileChange, {lgFailure}, 0);
    }
    if (Escaped) {
        QString text;
        try {
            std::rethrow_exception(Escaped);
        } catch (const Exception& E) {
            text = E.Message();
        } catch (const std::exception& E) {
            text = QString::fromUtf8(E.what());
        } catch (...) {
            text = QStringLiteral("?");
        }
        WriteLog(1, QStringLiteral("Exception: ") + text, {lgFailure}, 0);
    }
    try {
        SaveErrorLog();
        WriteLog(1, Caption(QStringLiteral("MES_IMPORTFINISHED")), {lgInfo}, 0);
    } catch (const std::exception&) {
        // A log that cannot be written does not keep the window busy.
    }
    {
        const std::lock_guard<std::mutex> lock(FLogMutex);
        FLogList.clear();
    }
    Timer->stop();
    ProgressBar->setValue(ProgressBar->maximum());
    SetCsvFile(nullptr);
    // The file goes only after a run that reached its end with every row in.
    const bool clean = !Escaped && !FStoppedEarly && !FNoDataRows && fileChange.isEmpty();
    FLastAfterImport = TAfterImportResult{};
    if (clean && CanDeleteCsv(static_cast<int>(LeftList.count()))) {
        try {
            FLastAfterImport = m.DeleteCsvFile(GetMoveFileName());
        } catch (const std::exception& E) {
            FLastAfterImport.Reason = QString::fromUtf8(E.what());
        }
        if (FLastAfterImport.Outcome == TAfterImportOutcome::Kept && !FLastAfterImport.Reason.isEmpty()) {
            try {
                m.LogOutPut(FLastAfterImport.Reason, QString(), FVersion, {lgFailure});
            } catch (const std::exception&) {
            }
        }
    }
    stgImport->viewport()->update();
    if (m.Lock)
        m.DeleteLockfile(GetLockFileName());
    FRunning = false;
    SetRunCommandsEnabled(true);
    SetImportEnabled(false);
    OpenTargetChanged();
    if (FCloseWhenStopped) {
        FCloseWhenStopped = false;
        stbBase->SetMessage(QString());
        close();
        return;
    }
    if (FAutoExecuteFlg) {
        if (!m.MultiImport) {
            close();
            return;
        }
        // An automatic run over a folder goes on with its next file. A file
        // that was kept (a row failed) is still in the folder: it is not taken
        // again in this run, or the run would never end.
        FAutoDoneFiles.insert(m.CsvFileNM);
        QTimer::singleShot(0, this, [this] { ContinueAutoExecute(); });
    }
}

void TFrmBaseImport::ContinueAutoExecute()
{
    if (FRunning)
        return;
    ImpManager()->Results().Clear();
    int colCount = 0;
    if (!OpenCsv(colCount)) {
        close();
        return;
    }
    FPreview->SetColCount(colCount);
    ProgressBar->setValue(0);
    ProgressBar->setMaximum(FPreview->RowCount() - 1);
    meiImportClick();
}

void TFrmBaseImport::WaitForRun()
{
    while (FRunning) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (FRunning)
            QThread::msleep(2);
    }
}

void TFrmBaseImport::ShowProgress()
{
    const int n = FRowIndex;
    const int total = FPreview->RowCount() - 1;
    if (n > 1)
        stgImport->selectRow(n - 1);
    stgImport->viewport()->update();
    ProgressBar->setValue(n);
    const int percent = ImportProgressPercent(n, total);
    labProgress->SetCaption(QString::number(n) + QStringLiteral(" / ") + QString::number(total) + QStringLiteral(" (") +
                            QString::number(percent) + QStringLiteral("%)"));
}

void TFrmBaseImport::TimerTimer()
{
    ShowProgress();
}

// ---- Automatic and interval runs -------------------------------------------------------------

bool TFrmBaseImport::event(QEvent* event)
{
    const bool handled = QMainWindow::event(event);
    if (event->type() == QEvent::WindowActivate)
        FormActivate();
    return handled;
}

void TFrmBaseImport::FormActivate()
{
    if (!FCreated || FDestroyed || plat::KeyboardState().EscapeDown())
        return;
    if (FAutoExecuteFlg)
        AutoExecute();
    else if (FKankakuExecuteFlg && !KankakuTimer->isActive())
        KankakuTimer->start();
}

void TFrmBaseImport::AutoExecute()
{
    // The pending events let below may activate the window again.
    if (FRunning || FAutoStarting)
        return;
    FAutoStarting = true;
    ImpManager()->Results().Clear();
    int colCount = 0;
    OpenCsv(colCount);
    FPreview->SetColCount(colCount);
    ProgressBar->setValue(0);
    ProgressBar->setMaximum(FPreview->RowCount() - 1);
    QCoreApplication::processEvents();
    FAutoStarting = false;
    if (FCsvFile)
        meiImportClick();
}

void TFrmBaseImport::KankakuTimerTimer()
{
    if (!FKankakuExecuteFlg)
        KankakuTimer->stop();
    OnIntervalTimer();
}

QString TFrmBaseImport::GetCellText(int ACol, int ARow) const
{
    TImportManager* m = ImpManager();
    if (ACol == FJudgeCol) {
        QString r;
        if (!m->Results().TryGetValue(ARow, r) || r.isEmpty())
            return QString();
        if (r.startsWith(QStringLiteral("OK"))) {
            const auto it = FCaptionDic.find(r.size() > 3 && r.at(3) == u'I' ? QStringLiteral("NEW") : QStringLiteral("SYUSEI"));
            return QStringLiteral("OK ") + (it != FCaptionDic.end() ? it->second : QString());
        }
        return r.left(2);
    }
    if (ACol == MessageCol()) {
        QString r;
        if (!m->Results().TryGetValue(ARow, r) || r.size() < 5)
            return QString();
        return r.mid(3);
    }
    return FPreview->Cell(ACol, ARow);
}

TFrmBaseImport::TCellStyle TFrmBaseImport::CellStyle(int ACol, int ARow) const
{
    static const QColor kFixed(240, 240, 240);
    static const QColor kLightRed(255, 238, 238);
    static const QColor kLightBlue(240, 240, 255);
    TCellStyle s;
    s.Background = Qt::white;
    s.Foreground = Qt::black;
    const int selCount = ImpManager()->SelColInfoCount();
    const bool lastIsMessage = FPreview->ColCount() == FJudgeCol + selCount + 2 && ACol == FPreview->ColCount() - 1;
    if (ARow == 0 || ACol == 0) {
        s.Background = kFixed;
        if (ARow == 0 && ACol == FJudgeCol && FStartCol > 1) {
            s.Text = FCap_JudgeCol;
            s.Background = Qt::yellow;
            s.Alignment = Qt::AlignCenter;
        } else if (ARow == 0 && lastIsMessage) {
            const auto it = FCaptionDic.find(QStringLiteral("INF"));
            s.Text = it != FCaptionDic.end() ? it->second : QString();
            s.Background = Qt::yellow;
        } else if (ARow == 0) {
            s.Text = FPreview->HeaderText(ACol);
        }
        return s;
    }
    s.Text = GetCellText(ACol, ARow);
    if (ACol == FJudgeCol) {
        s.Bold = true;
        s.Alignment = Qt::AlignCenter;
        s.Background = kLightRed;
        if (s.Text == QStringLiteral("NG") || s.Text == QStringLiteral("LK")) {
            s.Foreground = Qt::white;
            s.Background = Qt::red;
            if (s.Text == QStringLiteral("LK")) {
                const auto it = FCaptionDic.find(QStringLiteral("LOCK"));
                s.Text = QStringLiteral("NG ") + (it != FCaptionDic.end() ? it->second : QString());
            }
        } else if (!s.Text.isEmpty()) {
            s.Foreground = QColor(0, 0, 128);
            s.Background = kLightBlue;
        }
        return s;
    }
    if (lastIsMessage) {
        s.Background = kLightRed;
        // The column is narrower than most messages.
        s.ToolTip = s.Text;
        if (!s.Text.isEmpty()) {
            s.Foreground = Qt::white;
            s.Background = QColor(128, 0, 0);
        }
        return s;
    }
    if (TColumnInfo* c = FPreview->HeaderObject(ACol)) {
        switch (c->FieldType) {
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftLargeint:
        case ftFloat:
        case ftCurrency:
        case ftBCD:
            s.Alignment = Qt::AlignRight | Qt::AlignVCenter;
            break;
        default:
            break;
        }
    }
    return s;
}
