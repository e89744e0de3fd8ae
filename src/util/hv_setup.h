#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <functional>

#include "platform/datetime.h"

class TCvIniFile;

// How a currency-rate or tax calculation ends: a whole number or decimals.
enum TRate_Set_Calc_IntOrDec
{
    riINTEGER,
    riDECIMAL,
};

// How the dropped digits of a rate or tax calculation are treated.
enum TRate_Set_Calc_CutType
{
    rcCUTOFF,
    rcCUTOUT,
    rcROUND,
};

// Whose company name a purchase-order report prints on each side.
enum TKoubaiTyouhyo_SyameiType
{
    kbtstZisyamei,
    kbtstHacyusakimei,
    kbtstBlank,
};

// Whose company name a delivery note prints on each side.
enum THanbaiTyouhyo_SyameiType
{
    hbtstZisyamei,
    hbtstAitesakimei,
    hbtstBlank,
};

// Which unit price the results are costed with.
enum THVSetUpJTankaKbn
{
    dsujtankaTantoKikai,
    dsujtankaGenkaKotei,
    dsujtankaKouteiK,
};

enum TKBTyouhyo_Tyumonsyo15_NewPageConditionType
{
    npctHACYUTANTOCD,
    npctSICD,
};

enum TKBTyouhyo_Mitumorisyo_NewPageConditionType
{
    mnpcTEHAITANTOCD,
    mnpcSICD,
};

// One purchase-order report layout.
struct TKBTyouhyo_Tyumonsyo
{
    QString Title;
    TKoubaiTyouhyo_SyameiType LSyamei = kbtstZisyamei;
    TKoubaiTyouhyo_SyameiType RSyamei = kbtstZisyamei;
    std::array<QString, 3> StampImagePaths;
    bool TyukiFlg = false;
    std::array<QString, 5> TyukiStrs;
    std::array<QString, 4> StampFrameNMs;
    bool DispTankaColFlg = false;
    bool DispKingakuColFlg = false;
    bool DispSignDateFlg = false;
    QString DispSignNM;
    bool LSealMarkFlg = false;
    bool RSealMarkFlg = false;
    bool AutoFontResizeFlg = false;
    bool DispLoginTantoFlg = false;
    bool DispZipCdFlg = false;
    QString DispSuryoColNM;
    QString DispTankaColNM;
    QString DispKingakuColNM;
    bool DispSuryoColInputFlg = false;
    bool DispTankaColInputFlg = false;
    bool DispKingakuColInputFlg = false;
};

// One delivery-note report layout.
struct THB_Nouhinsyo
{
    QString Title;
    bool KingakuPrtFlg = false;
    THanbaiTyouhyo_SyameiType LSyamei = hbtstZisyamei;
    THanbaiTyouhyo_SyameiType RSyamei = hbtstZisyamei;
    bool LSealMarkFlg = false;
    bool RSealMarkFlg = false;
    QString HeaderInfo;

    void Init();
};

// Event codes of the order dates.
struct TNV_EventCD
{
    QString JyuYMD;
    QString SyutuzuYMD;
    QString CyakuYMD;
    QString KNoukiYMD;
    QString ENoukiYMD;
    QString OptionDate1;
    QString OptionDate2;
    QString OptionDate3;
};

// The application server's API version as its service-status answer reports it.
struct TRecVersion
{
    QString date;
    QString hash;

    // "API:" + year without century + month + "." + day, from a date
    // "YYYY-MM-DD"; empty when the date is too short or malformed.
    QString GetAPIVersion() const;
};

// Every site and terminal setting of the program, held in memory. One instance
// per process (HVSetUp()); filled from ServerSetUp.Ini and SetUp.Ini by
// ReadSetUp. Written only on the main thread during start-up and login; read
// from any thread afterwards, without locks.
class THVSetUp
{
public:
    // Colours are the runtime's colour values (blue-green-red, system colours
    // negative).
    using TColor = std::int32_t;
    static constexpr TColor clWindow = -16777211;

    using TNotifyIniEvent = std::function<void(TCvIniFile* sender)>;
    using TNotifySetUpEvent = std::function<void(THVSetUp* sender)>;

    // Sets the creation defaults, then reads the settings (ReadSetUp). An
    // exception of the read leaves the constructor.
    THVSetUp();
    ~THVSetUp();
    THVSetUp(const THVSetUp&) = delete;
    THVSetUp& operator=(const THVSetUp&) = delete;

    // Fills every catalogued setting from ServerSetUp.Ini and SetUp.Ini of the
    // settings folder (hv_setup_catalogue.h): "Setup" beside the executable,
    // or, with METAFRAME, the user's own SetUp folder, seeded from the shared
    // one when it has no SetUp.Ini yet. The date keys are read in the layout
    // YYYY/MM/DD; afterwards YMD is the program-wide short date format, also
    // when the read fails. A Setup folder that cannot be created raises
    // EFolderError before anything is read. May be called again at any time.
    void ReadSetUp();
    // Writes the site keys to ServerSetUp.Ini, then WriteLocalSetUp, then
    // OnWriteSetUp. In per-user mode the saved file also replaces the shared
    // copy beside the executable, which seeds new users.
    void WriteSetUp();
    // Writes the terminal keys to SetUp.Ini (and, in per-user mode, over the
    // shared copy).
    void WriteLocalSetUp();

    // ---- Computing accessors ----------------------------------------------

    // The hour offset of the working day as a fraction of a day.
    plat::TDateTime GetOffsetTime() const;
    plat::TDateTime OffsetTime() const { return GetOffsetTime(); }
    // The latest-finish time of a day; with UserCode122 a time not later than
    // the day change belongs to the next calendar day.
    plat::TDateTime Day_SaichiTime() const;
    THVSetUpJTankaKbn JisekiTankaKbn() const;

    bool WrbInpOnlyToday() const;
    void SetWrbInpOnlyToday(bool value);
    // The stored flag, whatever UserCode22 says (what the settings file holds).
    bool WrbInpOnlyTodayFlag() const { return FWrbInpOnlyToday; }

    int SuryoDecimal() const { return FSuryoDecimal; }
    // A negative count is stored as 0.
    void SetSuryoDecimal(int value);

    // Indexed purchase-order texts, index 0..2; reads outside give "", writes
    // outside are ignored.
    QString GetKBTyouhyo_Tyumonsyo15_StampFrameNMs(int index) const;
    void SetKBTyouhyo_Tyumonsyo15_StampFrameNMs(int index, const QString& value);
    QString GetKBTyouhyo_Tyumonsyo15_TyukiStrs(int index) const;
    void SetKBTyouhyo_Tyumonsyo15_TyukiStrs(int index, const QString& value);
    int KBTyouhyo_Tyumonsyo15_StampFrameNMs_Low() const { return 0; }
    int KBTyouhyo_Tyumonsyo15_StampFrameNMs_High() const { return 2; }
    int KBTyouhyo_Tyumonsyo15_TyukiStrs_Low() const { return 0; }
    int KBTyouhyo_Tyumonsyo15_TyukiStrs_High() const { return 2; }

    // Titles and amount flags of the delivery notes (HB_Nouhinsyos[0..2]) and
    // of the provisional delivery notes (HB_Nouhinsyos[3..5]).
    QString NouhinTitle1() const { return HB_Nouhinsyos[0].Title; }
    QString NouhinTitle2() const { return HB_Nouhinsyos[1].Title; }
    QString NouhinTitle3() const { return HB_Nouhinsyos[2].Title; }
    QString KariNouhinTitle1() const { return HB_Nouhinsyos[3].Title; }
    QString KariNouhinTitle2() const { return HB_Nouhinsyos[4].Title; }
    QString KariNouhinTitle3() const { return HB_Nouhinsyos[5].Title; }
    void SetNouhinTitle1(const QString& value) { HB_Nouhinsyos[0].Title = value; }
    void SetNouhinTitle2(const QString& value) { HB_Nouhinsyos[1].Title = value; }
    void SetNouhinTitle3(const QString& value) { HB_Nouhinsyos[2].Title = value; }
    void SetKariNouhinTitle1(const QString& value) { HB_Nouhinsyos[3].Title = value; }
    void SetKariNouhinTitle2(const QString& value) { HB_Nouhinsyos[4].Title = value; }
    void SetKariNouhinTitle3(const QString& value) { HB_Nouhinsyos[5].Title = value; }
    bool NouhinShoKingakuPrtFlg1() const { return HB_Nouhinsyos[0].KingakuPrtFlg; }
    bool NouhinShoKingakuPrtFlg2() const { return HB_Nouhinsyos[1].KingakuPrtFlg; }
    bool NouhinShoKingakuPrtFlg3() const { return HB_Nouhinsyos[2].KingakuPrtFlg; }
    bool KariNouhinShoKingakuPrtFlg1() const { return HB_Nouhinsyos[3].KingakuPrtFlg; }
    bool KariNouhinShoKingakuPrtFlg2() const { return HB_Nouhinsyos[4].KingakuPrtFlg; }
    bool KariNouhinShoKingakuPrtFlg3() const { return HB_Nouhinsyos[5].KingakuPrtFlg; }
    void SetNouhinShoKingakuPrtFlg1(bool value) { HB_Nouhinsyos[0].KingakuPrtFlg = value; }
    void SetNouhinShoKingakuPrtFlg2(bool value) { HB_Nouhinsyos[1].KingakuPrtFlg = value; }
    void SetNouhinShoKingakuPrtFlg3(bool value) { HB_Nouhinsyos[2].KingakuPrtFlg = value; }
    void SetKariNouhinShoKingakuPrtFlg1(bool value) { HB_Nouhinsyos[3].KingakuPrtFlg = value; }
    void SetKariNouhinShoKingakuPrtFlg2(bool value) { HB_Nouhinsyos[4].KingakuPrtFlg = value; }
    void SetKariNouhinShoKingakuPrtFlg3(bool value) { HB_Nouhinsyos[5].KingakuPrtFlg = value; }

    // Customer switch n (1..180); false outside that range.
    bool GetUserCode(int n) const;
    // Ignored outside 1..180.
    void SetUserCode(int n, bool value);

    // ---- Calculations -----------------------------------------------------

    // A unit price, an amount or a quantity brought to the configured
    // decimals (see the routines of the same name below).
    double RoundTanka(double x) const;
    double RoundKingaku(double x) const;
    // The same rule with kingakuDecimal decimals instead of KingakuDecimal
    // (an amount in a foreign currency keeps its own decimals).
    double RoundKingaku(double x, int kingakuDecimal) const;
    double RoundSuryo(double x) const;
    // True when the number has more digits than an amount may have.
    bool IsKetaOver(double x) const;

    // Minutes as man-hours in a display type (0 hours.minutes, 1 decimal
    // hours, 2 minutes), as a number and as a text; FormatKousu uses the
    // configured KousuType.
    double MiniteToKousuCoreToExtended(double value, int kousuType) const;
    QString MiniteToKousuCore(double value, int kousuType) const;
    QString FormatKousu(int value) const;

    // The short date format of the program-wide format settings.
    void SetShortDateFormat(const QString& text);
    QString GetShortDateFormat() const;

    // ---- Events -------------------------------------------------------------

    // End of every ReadSetUp; Sender is the ServerSetUp.Ini file, still open.
    TNotifyIniEvent OnAfterReadSetUp;
    // End of WriteSetUp; Sender is the settings object.
    TNotifySetUpEvent OnWriteSetUp;

    // ---- Run-time state (not read from a file) ------------------------------

    bool GlobalMode = false;
    bool NoConnectBasicArea = false;
    bool HvLiteMode = false;
    TRecVersion version;
    // Operator-code format; set from the login answer.
    int TantoCDLength = 6;
    int TantoCDJustify = 0;
    int TantoCDBlock = 0;
    // Parts form a parent/child tree; set once by the plan data module.
    bool BuhinLevelKanri = false;
    // The calendar pop-up of a time edit offers the time panel; true once the
    // settings are read.
    bool Use_TimePanel = false;
    // Database kind of the global connection (written to SetUp.Ini only).
    int GlobalDatabaseType = 0;

    // ---- Settings -----------------------------------------------------------

    // Customer switches UserCode[1] .. UserCode[180]; element 0 is unused.
    std::array<bool, 181> UserCode{};

    std::array<TKBTyouhyo_Tyumonsyo, 3> KBTyouhyo_Tyumonsyos;
    // [0..2] delivery notes, [3..5] provisional delivery notes.
    std::array<THB_Nouhinsyo, 6> HB_Nouhinsyos;
    TNV_EventCD EventCD;
    // Custom colours of the colour dialog (SetUp.Ini [LOCAL] CCUSTOM0..15).
    std::array<TColor, 16> ColCustom{};

    // Site settings (ServerSetUp.Ini [Setting]).
    bool LDAPAuth = false;
    bool LQP_BuhinMemo = false;
    bool WRB_BUHINMEMO = false;
    bool WrbFuryoCDUpdate = false;
    bool WrbSagyoCDUpdate = false;
    bool HvGSw = false;
    bool JISEKITANKA_KEIKAKU_YUJINMUJINTANKA = false;
    bool SagyoCD = false;
    bool FuryoCD = false;
    bool HOLIDAYFLG = false;
    bool LQPFURYO = false;
    bool LQPSAGYO = false;
    bool WRBFURYO = false;
    bool WRBSAGYO = false;
    bool ZOJFURYO = false;
    bool ZOJSAGYO = false;
    bool WRBSAGYOCDCLEAR = false;
    bool ZANKOUSUMSG = false;
    bool MstSeizoOpt1 = false;
    bool MstSeizoOpt2 = false;
    bool MstSeizoOpt3 = false;
    bool MstSeizoOpt4 = false;
    bool MstSeizoOpt5 = false;
    bool MstBuhinOpt1 = false;
    bool MstBuhinOpt2 = false;
    bool MstBuhinOpt3 = false;
    bool MstBuhinOpt4 = false;
    bool MstBuhinOpt5 = false;
    bool MstBuhinOpt6 = false;
    bool MstBuhinOpt7 = false;
    bool MstBuhinOpt8 = false;
    bool MstKoteiOpt1 = false;
    bool MstKoteiOpt2 = false;
    bool MstKoteiOpt3 = false;
    bool WRBBUHINCD = false;
    bool WRBJKOTEICD = false;
    bool JGenka_KikaiCD_Check = false;
    bool JGenka_JiguCD_Check = false;
    bool Kotei_Delete_Permission = false;
    bool KOTEI_PARTSINF_UPDATE = false;
    bool RenzokuKoteiGR_Use = false;
    bool MUST_KEIKOTEICD_JD = false;
    bool MUST_KEIKOTEICD_SD = false;
    bool GANTTMSGSET1 = false;
    bool GANTTMSGSET2 = false;
    bool GANTTMSGSET3 = false;
    bool GANTTMSGSET4 = false;
    bool GANTTOPTION1 = false;
    bool GANTTOPTION2 = false;
    bool GANTTOPTION3 = false;
    bool GANTTOPTION4 = false;
    bool GANTTOPTION5 = false;
    bool PassWordSetFlg = false;
    bool Rate_use = false;
    bool Use_Calendar = false;
    bool USE_JISEKIHISTORY = false;
    bool USE_HACYUHISTORY = false;
    bool USE_SIIREHISTORY = false;
    bool PartNumberUniqe = false;
    bool KOUBAI_HACYU_SAI = false;
    bool KOUBAI_0ENSYORI = false;
    bool KOUBAI_HACYUKIN_SAI = false;
    bool KOUBAI_HACYUTANKA_SAI = false;
    bool KOUBAI_MINUS = false;
    bool KB_Hissu_Mitumori_Mode_Hacyuirai = false;
    bool KB_Hatuban_HACYUNO_Create_HACYUMST = false;
    bool KB_OverWrite_KKAMOKUCD_Change_GKOTEICD = false;
    bool KanDateCheck = false;
    bool KenDateCheck = false;
    bool UseGanttSimpleComp = false;
    bool WARNING_NOMANHOURS = false;
    bool J2_MaedanCyakusyu = false;
    bool J2_Maedankeizoku = false;
    bool J2_MaedanCyudan = false;
    bool J2_MaedanKanryo = false;
    bool J2_MujinCyakusyu = false;
    bool J2_Mujinkeizoku = false;
    bool J2_MujinCyudan = false;
    bool J2_MujinKanryo = false;
    bool J2_AtodanCyakusyu = false;
    bool J2_Atodankeizoku = false;
    bool J2_AtodanCyudan = false;
    bool J2_AtodanKanryo = false;
    bool J2_YujinCyakusyu = false;
    bool J2_Yujinkeizoku = false;
    bool J2_YujinCyudan = false;
    bool J2_YujinKanryo = false;
    bool LQP_KNaiyou = false;
    bool LQP_KoteiBikou = false;
    bool LQP_Memo = false;
    bool LQP_BuhinBikou = false;
    bool WRB_KNaiyou = false;
    bool WRB_KoteiBikou = false;
    bool WRB_Memo = false;
    bool WRB_BuhinBikou = false;
    bool GNT_KNaiyou = false;
    bool GNT_KoteiBikou = false;
    bool GNT_BuhinBikou = false;
    bool WRB_ClearZanH_SagyoKirikae_TM_NP_PR_GC = false;
    bool WRB_ClearZanH_SagyoKirikae_TP = false;
    bool WRB_Disp_ChudanSaiwarituke_SikakariTab = false;
    bool BUHINSYUBETUKANRI = false;
    bool KBTyouhyo_Mitumorisyo_AutoFontResizeFlg = false;
    bool KBTyouhyo_Tyumonsyo15_TyukiFlg = false;
    bool KB_KBBuhinAddEditDeleteNgFlg = false;
    bool ChumonOriginal = false;
    bool MitumoriOriginal = false;
    bool Opt_UseDDD = false;
    bool ZeroyenAutoKensyu = false;
    bool ZeroYenKensyuNashi = false;
    bool KanryoSeizoMstUpdFlg = false;
    bool SeizoNasiNouhinNGFlg = false;
    bool JyucyuInput_Add_MituSansyoFlg = false;
    bool JyucyuInput_Add_NouhinKensyuFlg = false;
    bool HBIsSyncWithPro = false;
    bool SiireKKamokuCDHissuFlg = false;
    bool Kanagata_AutoCreate = false;
    bool LQPBUCD = false;
    bool WrbInpDouituKikaiTantoTimeNG = false;
    bool EditDeleteNG_ExistsHacyuData = false;
    bool MstCacheMode = false;
    bool HikadoInput = false;
    bool KANRYOKOTEICYAKUSYU = false;
    bool NoUDP = false;
    bool VG_MakeShortSchedule_NotImport_KATACD = false;
    bool VG_ChoiceTargetFukazumi = false;
    bool VG_VG4700_SaveData_OnlySaveBtton = false;
    bool VG_WideGanttBar_Keikaku_Jisseki = false;
    bool VG_UpdateKey_VGQTX5200KEY_Only = false;
    bool VG_Use_TempTable = false;
    bool VG_Disp_GanttBarHint_Memo_JissekiInfo = false;
    bool VG_Use_NitteiHenkoKouho = false;
    bool VG_Use_DaikoteiMst_TemplateSeizoNo = false;
    bool WrbKensyuFlag = false;
    bool HvKSw = false;
    bool JisekInp = false;
    bool GaiInp = false;
    bool OKIBAKANRI = false;
    bool KANSETUINP = false;
    bool EDITZANKOUSU = false;
    bool DOUJIKAKOU_USE = false;
    bool GAICYUKOUHO_SEIBAN_USE = false;
    bool GaicyuKouho_buhin_Use = false;
    bool GAICYUKOUHO_KOUTEI_USE = false;
    bool TADAIBUNKATU_USE = false;
    bool TadaiWarituke_Use = false;
    bool RenzokuWarituke_Use = false;
    bool KorogasiWarituke_Use = false;
    bool Zangyo_AutoLevel = false;
    bool KOUBAI_USE_SYOUNIN = false;
    bool KOUBAI_HACYUKIN = false;
    bool KOUBAI_KEISYOU_JISYA = false;
    bool KOUBAI_KEISYOU_Tori = false;
    bool KOUBAI_EDITAFTERORDER = false;
    bool KOUBAI_USE_PASSWORD = false;
    bool KB_Overwrite_Renkei_KouteiInfo = false;
    bool GAIJISUPDGENKAFLG = false;
    bool GANTCHARTHENSYUFLG = false;
    bool WRB_NyuryokuMore_WarningMsg = false;
    bool WRB_NyuryokuMore_Mikan_Comp = false;
    bool WRB_Edit_JKoteiCD = false;
    bool WRB_Warning_Selected_Kotei_NoUnyo = false;
    bool KBTyouhyo_Mitumorisyo_LoginTantoFlg = false;
    bool KBTyouhyo_Tyumonsyo15_HikaeFlg = false;
    bool KBTyouhyo_Tyumonsyo15_SealranFlg = false;
    bool KBTyouhyo_Tyumonsyo15_DispTankaColFlg = false;
    bool KBTyouhyo_Tyumonsyo15_DispKingakuColFlg = false;
    bool LimitByTorikbn = false;
    bool UriKensyuFlg = false;
    bool SeikyuNyukinMPrtFlg = false;
    bool SiireMeisaiSiharaiMPrtFlg = false;
    bool IME_UseFlg_LQP_SEIZONO = false;
    bool IME_UseFlg_LQP_SZUBAN = false;
    bool IME_UseFlg_LQP_HINNM1 = false;
    bool IME_UseFlg_LQP_KYAKUHINBAN = false;
    bool IME_UseFlg_LQP_MEMO01 = false;
    bool IME_UseFlg_LQP_SOPTION1 = false;
    bool IME_UseFlg_LQP_SOPTION2 = false;
    bool IME_UseFlg_LQP_BUBAN = false;
    bool IME_UseFlg_LQP_BUNM = false;
    bool IME_UseFlg_LQP_OYABUBAN = false;
    bool IME_UseFlg_LQP_BUZAICD = false;
    bool IME_UseFlg_LQP_ZAISITUNM = false;
    bool IME_UseFlg_ZOJ_TANINM = false;
    bool IME_UseFlg_YOQ_MAKERNM_S = false;
    bool Web_Disp_Miwarituke = false;
    bool Web_Use_Shift_YMDS = false;
    bool KB_Overwrite_Renkei_Koutei_KNaiyou = false;
    int CryptLevel = 0;
    int JTanka = 0;
    int JSuryo = 0;
    int JKingaku = 0;
    int DecimalType1 = 0;
    int KousuType = 0;
    int KankakuD = 0;
    int KankakuT = 0;
    int OffsetHour = 0;
    int HaccyuNoKbn = 0;
    int KeikakuSansyoKbn = 0;
    int GENKAHACYUFLG = 0;
    int HACYUDENPYONOKBN = 0;
    int ShiireNoKbn = 0;
    int BuhinKanri = 0;
    int SHIIRUNYOU = 0;
    int KanagataKanri = 0;
    int HACYUKANRI = 0;
    int JisekiTanka = 0;
    int DandoriTanto = 0;
    int YUJINKIKAI = 0;
    int DANDORIKIKAI = 0;
    int DandoriKoutei = 0;
    int YujinKoutei = 0;
    int MujinKoutei = 0;
    int SIIRE_KIJYUNYMD = 0;
    int JISSEKIDEFTIME = 0;
    int LOGDELETE = 0;
    int JisekInpTimeS = 0;
    int JisekInpTimeE = 0;
    int GaiInpTimeS = 0;
    int GaiInpTimeE = 0;
    int KataKanJiseki = 0;
    int KataKanJisekiYmd = 0;
    int KataKanryo = 0;
    int KataKanryoYmd = 0;
    int KOTEIGAICYUFLG = 0;
    int GenkaShiireFlg = 0;
    int KENSYUKBN = 0;
    int WZN5300_QRCodeKbn = 0;
    int WrbInpChakusyu = 0;
    int WrbInpkanryo = 0;
    int WrbInpKeizoku = 0;
    int WrbInpChudan = 0;
    int WrbInpKeikakugai = 0;
    int WrbInpNyukaDateTime = 0;
    int Kotei_Edit_Limit = 0;
    int Kotei_SagyoCD_BToK = 0;
    int HD_Hacyu_Delete_Permission = 0;
    int HD_Kensyu_Delete_Permission = 0;
    int SD_Nyuka_Delete_Permission = 0;
    int SD_Kensyu_Delete_Permission = 0;
    int SD_EDIT_KKBN = 0;
    TColor SeizoColor = 0;
    int KingakuDecimal = 0;
    int TankaDecimal = 0;
    int WaritukeJyouken = 0;
    int ZangyoLevel = 0;
    int JisekiDefInpTimeType = 0;
    int Rate_Calc_Place = 0;
    int Use_CalendarType = 0;
    int BUZAICD_OVERWRITETYPE = 0;
    int Decimal_Zairyo = 0;
    int Decimal_Hijyuu = 0;
    int Decimal_Taiseki = 0;
    int Decimal_Jyuuryo = 0;
    int Decimal_Suryo = 0;
    int KOUBAI_SHIIRUNYOU = 0;
    int Koubai_KinCalcKbn = 0;
    int Koubai_ZeiCalcKbn = 0;
    int ZEROKOUSU_PRINT = 0;
    int ZEROHKOTEI_PRINT = 0;
    int GNT_KOUTEIHANI = 0;
    int GNT_DOUITUWARIGR = 0;
    int CYAKUSYUFUKACALC = 0;
    int GNT_CYUDANWARI = 0;
    int WRB_NyuryokuMore = 0;
    int WRB_Init_JKBN = 0;
    int WRB_Init_IraiKbn = 0;
    int SaisouSaichiCalKbn = 0;
    int Zei_Calc_Place = 0;
    TKBTyouhyo_Mitumorisyo_NewPageConditionType KBTyouhyo_Mitumorisyo_NewPageCondition = mnpcTEHAITANTOCD;
    int KBTyouhyo_Tyumonsyo15_KaisyaLogoBlobSeqNo = 0;
    TKBTyouhyo_Tyumonsyo15_NewPageConditionType KBTyouhyo_Tyumonsyo15_NewPageCondition = npctHACYUTANTOCD;
    int KakuinBlobSeqNo = 0;
    int KaisyaLogoBlobSeqNo = 0;
    int KataKanKoutei = 0;
    int KataKanKouteiYmd = 0;
    int GanttMoveLevel = 0;
    int WrbAnbun = 0;
    int DecimalType2 = 0;
    int JisekTani = 0;
    int Kotei_Parts_DefSuryo = 0;
    int Kotei_ketugouClicks = 0;
    int WaritukeTaisyo = 0;
    int JisekiHyou_ZeroPrint = 0;
    int JisekiHyou_KansetuPrint = 0;
    int Kanryo_Condition = 0;
    int Kensyu_Condition = 0;
    int GNT_CHUDANSAIWARITUKEKAIJO = 0;
    int GNT_CYAKUSYUSAIWARITUKE = 0;
    int GNT_JIKANKAKUSYUKUSYO = 0;
    int KeikakuTani = 0;
    std::uint8_t JishaSiharaiJouken1 = 0;
    int GTanka = 0;
    int GSuryo = 0;
    int GKingaku = 0;
    int DecimalType3 = 0;
    int LOGDELETETANI = 0;
    int Zangyo_AutoLevel_DefNo = 0;
    int KANRYODISP = 0;
    int WZN_DEFKIKAN = 0;
    int NendBeginMonth = 0;
    int LITE_WZN_DEFKIKAN = 0;
    int MaeCheckNest = 0;
    int DateMarume = 0;
    int TaxRate = 0;
    int WARITUKEDISP = 0;
    std::uint8_t JishaSiharaiJouken2 = 0;
    int Web_Shift_YMDS_Interval = 0;
    std::uint8_t JishaSimebi = 0;
    int WaritukeTani = 0;
    int KB_RingiSyoukaritu = 0;
    int TAIRYUWARN = 0;
    TColor JColKanryo = 0;
    TColor JColAtoDanCyaku = 0;
    TColor JColCyudan = 0;
    TColor JColKeizoku = 0;
    TColor ColPanelEdit = 0;
    TColor ColTitle = 0;
    TColor ColPanelDark = 0;
    TColor ColPanelLight = 0;
    TColor JColYujinCyaku = 0;
    TColor JColMujinCyaku = 0;
    TColor JColMaeDanCyaku = 0;
    TColor COMCOLMICYAKU = 0;
    TColor COMCOLNCCYAKU = 0;
    TColor COMCOLKAKOGO = 0;
    TColor COMCOLCYAKU = 0;
    TColor COMCOLKANRYO = 0;
    TColor COMCOLCYUDAN = 0;
    TColor COMCOLMIHACYU = 0;
    TColor COMCOLHACYU = 0;
    TColor COMCOLNYUKA = 0;
    TColor COMCOLSHANAI = 0;
    TColor COMCOLGAICYU = 0;
    TColor ColGrid_Stripe = 0;
    int CalStart = 0;
    double ShouhiZeiritu = 0.0;
    QString CommaSeparator;
    QString ShousuTenMoji;
    QString TimeZone;
    QString BREXP1;
    QString STNNO;
    QString NouhinDenpyoNoFormat;
    QString JyucyuNoFormat;
    QString MituNoFormat;
    QString SeikyuDenpyoNoFormat;
    QString NyukinDenpyoNoFormat;
    QString SiireMeisaiDenpyoNoFormat;
    QString SiharaiDenpyoNoFormat;
    QString Kotei_Edit_Permission;
    QString Hacyu_Edit_Permission;
    QString Siire_Edit_Permission;
    QString WrbInpOnlyTodayLV;
    QString TOLM_MITUMORILEVEL;
    QString OracleCharSet;
    QString OracleDateFormat;
    QString GanttEditMenuLv;
    QString JISSEKIEDITLEVEL;
    QString TOLM_SYADOKULEVEL;
    QString Master_Edit_Level;
    QString ShortYMD;
    QString YMD;
    QString AuthServer;
    QString Domain;
    QString Kotei_TantoWariGR;
    QString Kotei_EigyoTantoWariGR;
    QString Kotei_SekkeiTantoWariGR;
    QString Kotei_SeizoTantoWariGR;
    QString NippoFileName;
    QString Yuusen;
    QString DefaultSagyoCD;
    QString KANRIRCD;
    QString MikakuteiGaicyuCD;
    QString GaibuKOTEI1;
    QString GaibuDBName;
    QString GaibuUserName;
    QString GaibuPassWord;
    QString WZN5300HL1;
    QString WZN5300HL2;
    QString WZN5300HL3;
    QString WZN5300FL1;
    QString WZN5300FL2;
    QString WZN5300FL3;
    QString WZN5300FR1;
    QString WZN5300FR2;
    QString WZN5300FR3;
    QString Koubai_Linkfile1;
    QString Koubai_LinkFolder1;
    QString Koubai_LinkFolder2;
    QString KOUBAI_USE_HTANKA1_SEIZONO;
    QString KOUBAI_USE_HTANKA2_SEIZONO;
    QString KB_KoubaiBumonCD;
    QString NDT_SaveDir;
    QString ChumonPgName;
    QString MitumoriPgName;
    QString PortalAddress;
    QString HoujinCD;
    QString StdRateCD;
    QString KyotenCD;
    QString GAICYUGKOTEICD;
    QString DefaultHikadoCode;
    QString VardekoFolder1;
    QString VardekoFolder2;
    QString PATLITEFolder;
    QString ConnectPlanFile;
    QString Web_TANTOCD_MujinKousu;
    QString Web_TANTOCD_ZeroKousu;
    QString WEB_API;
    QString OptionFile_Seizo_OptionFile1;
    QString OptionFile_Seizo_OptionFile2;
    QString OptionFile_Buhin_OptionFile1;
    QString OptionFile_Buhin_OptionFile2;
    QString OptionFile_Koutei_OptionFile1;
    QString OptionFile_Koutei_OptionFile2;
    QString OptionFile_TemplateFile1;
    QString OptionFile_TemplateFile2;
    QString OPTFOLDER1;
    QString OPTFOLDER2;
    QString OPTFOLDER3;
    QString OPTFOLDER4;
    QString OPTFOLDER5;
    QString ServerFolder;
    TRate_Set_Calc_IntOrDec Rate_Calc_IntOrDec = riINTEGER;
    TRate_Set_Calc_CutType Rate_Calc_CutType = rcCUTOFF;
    TRate_Set_Calc_IntOrDec Zei_Calc_IntOrDec = riINTEGER;
    TRate_Set_Calc_CutType Zei_Calc_CutType = rcCUTOFF;
    plat::TDateTime KanDateS = 0.0;
    plat::TDateTime KanDateE = 0.0;
    plat::TDateTime KenDateS = 0.0;
    plat::TDateTime KenDateE = 0.0;
    plat::TDateTime JisekInpDateS = 0.0;
    plat::TDateTime GaiInpDateS = 0.0;
    plat::TDateTime JisekInpDateE = 0.0;
    plat::TDateTime GaiInpDateE = 0.0;
    plat::TDateTime YakanStartTime = 0.0;
    plat::TDateTime DayChgTimeE = 0.0;
    plat::TDateTime DayChgTime = 0.0;
    plat::TDateTime SaichiTime = 0.0;
    plat::TDateTime SaisyuJissekiT = 0.0;
    plat::TDateTime SaisyuJisseki = 0.0;

    // Terminal settings (SetUp.Ini [LOCAL]).
    bool AutomaticFlg = false;
    TColor ColKB_MKAKUTEIKBN2 = 0;
    TColor ColKB_MKAKUTEIKBN4 = 0;
    int WinKeikakuA_SelectSW = 0;
    int WinKeikakuA_Select = 0;
    TColor ColChudan = 0;
    TColor ColKeikakuNG = 0;
    TColor ColYujinKeikakuNG = 0;
    TColor ColSeibanNoukiChienMujin = 0;
    TColor ColSeibanNoukiChienYujin = 0;
    TColor ColKB_MKAKUTEIKBN3 = 0;
    TColor ColKeikaku = 0;
    TColor ColKB_MKAKUTEIKBN0 = 0;
    TColor ColSinchoku = 0;
    TColor ColYujinSinchoku = 0;
    TColor ColMitumoriZumi = 0;
    TColor ColKanryo = 0;
    TColor ColKensyuKan = 0;
    TColor ColWaritukeKotei = 0;
    TColor ColSagyoJikan = 0;
    TColor ColYujinChakkou = 0;
    TColor ColKB_MKAKUTEIKBN1 = 0;
    TColor ColChakkou = 0;
    TColor ColYujinKeikaku = 0;
    TColor ColMikeikaku = 0;
    QString TanmatuCD;
    QString Zenkai_Seizono;
    QString Zenkai_SeizonoS;
    QString Zenkai_SeizonoE;
    QString Zenkai_KanagataCD;
    QString Zenkai_TokuiCD;
    QString Zenkai_KataTantoCD;
    QString Zenkai_Option1;
    QString Zenkai_Option2;
    plat::TDateTime Zenkai_JyucyuBiS = 0.0;
    plat::TDateTime Zenkai_JyucyuBiE = 0.0;
    plat::TDateTime Zenkai_KnoukiS = 0.0;
    plat::TDateTime Zenkai_KnoukiE = 0.0;
    plat::TDateTime Zenkai_EnoukiS = 0.0;
    plat::TDateTime Zenkai_EnoukiE = 0.0;

    // Terminal settings (SetUp.Ini [Setting]).
    int DatabaseType = 0;
    int CAPTION_RULETYPE = 0;
    QString DatabaseDirectry;
    QString DatabaseName;
    QString BasicDatabaseName;
    QString GlobalDatabaseName;
    QString BasicUserName;
    QString UserName;
    QString GlobalUserName;
    QString PassWord;
    QString BasicPassWord;
    QString GlobalPassWord;
    QString SQLSVR_DatabaseName;
    QString SQLSVR_UserName;
    QString SQLSVR_Password;
    QString DBDispName;
    QString DirectDBName;
    QString DirectBasicDBName;
    QString BasicPassWord2;
    QString GlobalDBDispName;
    QString GlobalDirectDBName;
    QString SQLSVR_ServerName;
    QString SeiYuusenDoSt;
    QString SeiYuusenDoEn;
    QString SITEISEINO;
    QString TehaiKbn0;
    QString TehaiKbn1;
    QString TehaiKbn2;
    QString TehaiKbn3;

private:
    void SetCreationDefaults();
    // The folder of the two settings files, created when missing; with Seed a
    // new per-user folder receives copies of the shared files.
    static QString SettingsFolder(bool Seed);
    // After a write in per-user mode: the saved file replaces the shared copy.
    static void CopyToSharedFolder(const QString& FileName, const QString& SharedName);

    int FSuryoDecimal = 0;
    bool FWrbInpOnlyToday = false;
    std::array<QString, 3> FKBTyouhyo_Tyumonsyo15_StampFrameNMs;
    std::array<QString, 3> FKBTyouhyo_Tyumonsyo15_TyukiStrs;
};

// The rounding of the settings object for callers that may run without it:
// when the settings object cannot be obtained, the value is cut to a whole
// number (0 decimals).
double RoundTanka(double x);
double RoundKingaku(double x);
double RoundSuryo(double x);

// The one settings object, constructed on first use (which reads the
// settings). A failed construction leaves no instance; the next call tries
// again. Not to be called after FreeHVSetUp at shutdown.
THVSetUp& HVSetUp();
// Whether the instance exists (no construction).
bool HVSetUpAssigned();
// Destroys the instance; the program calls it at shutdown after everything
// that reads the settings is gone. Nothing is written.
void FreeHVSetUp();
