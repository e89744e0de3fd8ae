#include "qtxcommon/frm_base_import.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QListWidget>
#include <QMenuBar>
#include <QProgressBar>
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
#include "platform/date_format.h"
#include "platform/folders.h"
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

} // namespace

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
    layout->addWidget(stgImport, 1);

    panProgress = new THVPanel(central);
    panProgress->setObjectName(QStringLiteral("panProgress"));
    panProgress->setFixedHeight(26);
    labProgress = new THVLabel(panProgress);
    labProgress->setObjectName(QStringLiteral("labProgress"));
    labProgress->SetFontColor(0x800000);
    labProgress->SetTransparent(true);
    labProgress->SetBounds(8, 5, 500, 16);
    ProgressBar = new QProgressBar(panProgress);
    ProgressBar->setGeometry(520, 4, 260, 18);
    ProgressBar->hide();
    layout->addWidget(panProgress);
    setCentralWidget(central);

    stbBase = new THVStatusBar(this);
    stbBase->setObjectName(QStringLiteral("stbBase"));
    setStatusBar(stbBase);

    Timer = new QTimer(this);
    Timer->setInterval(2000);
    KankakuTimer = new QTimer(this);
    connect(KankakuTimer, &QTimer::timeout, this, [this] { OnIntervalTimer(); });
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
    meiImport = action(meiFile, "meiImport", "MNIMPORTSTART", nullptr);
    meiStop = action(meiFile, "meiStop", "MNSTOP", nullptr);
    meiStop->setVisible(false);
    meiFile->addSeparator();
    meiFileSetting = action(meiFile, "meiFileSetting", "FILESITEI", [this] { meiCsvSetClick(); });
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
    QMainWindow::closeEvent(event);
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
    if (!FAutoExecuteFlg)
        gloOrvelLib_MessageDlg(Msg, mtError, {mbOK}, 0);
    return false;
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
        return FailOpen(gloOrvelLib_GetMessage(QStringLiteral("MES_ERRLOCKITEM"), Quoted(lockName)));
    }
    ClearGrid();
    SetCsvFile(nullptr);
    auto readFailed = [&](const Exception& E) {
        const QString msg = Caption(QStringLiteral("MES_ERRFILEREAD")) + E.Message() + u'(' + m.CsvFileNM + u')';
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
    csv.First();
    for (int i = 0; i < ImpManager()->TitleRowCount && !csv.Eof(); ++i)
        csv.Next();
    while (!csv.Eof()) {
        const int n = csv.FieldCount();
        ColCount = std::max(ColCount, FStartCol + n);
        fields.resize(static_cast<std::size_t>(n));
        for (int j = 0; j < n; ++j)
            fields[static_cast<std::size_t>(j)] = &csv.GetFields(j).AsString();
        FPreview->AppendRow(fields.data(), n);
        csv.Next();
    }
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
}

int TFrmBaseImport::ShowFileSetting()
{
    std::unique_ptr<TFrmQtxCsvFileSetting> dlg = PrepareFileSetting();
    const int result = dlg->exec();
    if (result == QDialog::Accepted)
        TakeFileSetting(*dlg);
    return result;
}
