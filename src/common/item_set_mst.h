#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// The site's per-field input rules: one record per input item of the order,
// part, step and results screens, registered from the built-in defaults and
// overwritten by the rows of the item-setting master (ITEMSETMST) when the
// site uses it. One manager serves the whole run (ItemSetMstManager()); it is
// made, and the master read, on the main thread.

// One input item.
struct TRecItemSetMst
{
    using TColor = std::int32_t;

    QString CHECKID;
    int MAXLENGTH = 0;   // 0: no limit
    int MINLENGTH = 0;
    QString INPFORMAT;   // one pattern character per input position
    int ZENKAKUNG = 0;   // 1: no full-width characters (checked only with IMEMODE 0)
    int IMEMODE = 0;
    int KANANG = 0;      // 1: no half-width katakana
    int KOMOJING = 0;    // 1: no a..z
    int OOMOJING = 0;    // 1: no A..Z
    int NUMERICNG = 0;   // 1: no digits
    QString IGNORECHAR;  // characters that may not occur
    QString ACCEPTCHAR;  // when set, the only characters that may occur
    int HISSUFLG = 0;    // 1: required
    QString ACCEPTSTR;   // when set, the input must be a substring of it
    int NUMERICFLG = 0;  // 1: the input must be a number
    double NUMERICMIN = 0;
    double NUMERICMAX = 0; // 0 or less: no upper bound
    QString MCODE;
    int HIDEFLG = 0;
    bool COPYFLG = false; // true when the table's column is 0
    TColor DISPCOLOR = 0;
    int HYOUJIJUN = 0;
    int SECTIONKBN = 0;  // 0 order, 1 part, 2 step, 3 results
    QString CAPTIONKEY;
    QString CAPTION;
    bool StringField = false;
};

class THVItemSetMstManager
{
public:
    THVItemSetMstManager();
    virtual ~THVItemSetMstManager();
    THVItemSetMstManager(const THVItemSetMstManager&) = delete;
    THVItemSetMstManager& operator=(const THVItemSetMstManager&) = delete;

    // Overwrites the default items with the rows of ITEMSETMST; the rows
    // cannot add items. A query that cannot be opened raises EHVReqException.
    virtual void LoadFromTable();
    // Registers a default item (every rule empty) in Section.
    virtual void AddItem(const QString& ItemKey, int Section, bool IsStringField, const QString& CaptionKey);
    // Whether the site uses the item-setting master (customer switches and the
    // login's menu level).
    virtual bool IsAvailable();

    // Section counts to 0; the arrays keep their capacity.
    void Clear();
    // A copy of the record into the section its SECTIONKBN names; any other
    // section adds nothing.
    void Add(const TRecItemSetMst& RecItemSetMst);
    static void InitRecItemSetMst(TRecItemSetMst& RecItemSetMst);
    // The first item whose CHECKID is ID, searched in the sections in order;
    // false at once while the master is not in use.
    bool GetSetting(const QString& ID, TRecItemSetMst& Setting);
    // Checks an input against the rules of the item ID. False comes with the
    // message in ErrMsg (and, with ShowErrorMessage, in an error box); an item
    // the master does not know, or a site without the master, accepts all.
    // Virtual so that a program (or a test) can bring its own store.
    virtual bool ItemCheck(const QString& ID, const QString& CheckStr, QString& ErrMsg);
    void SetDispSeizoItem();
    // Clear, then the default items.
    void RegisterDefaultItems();

    bool ShowErrorMessage() const { return FShowErrorMessage; }
    void SetShowErrorMessage(bool Value) { FShowErrorMessage = Value; }

    int SeizoCount() const { return FSeizoItemCount; }
    int BuhinCount() const { return FBuhinItemCount; }
    int KoteiCount() const { return FKoteiItemCount; }
    int JissekiCount() const { return FJissekiItemCount; }
    int DispSeizoCount() const { return FDispSeizoItemCount; }

    QString pubErrorMes;
    // The items of sections 0..3; only the first count entries are valid
    // (the array length is the capacity, grown by 100).
    std::vector<TRecItemSetMst> SeizoItem;
    std::vector<TRecItemSetMst> BuhinItem;
    std::vector<TRecItemSetMst> KoteiItem;
    std::vector<TRecItemSetMst> JissekiItem;
    std::vector<TRecItemSetMst> DispSeizoItem;

private:
    // The item array and count of a section; false for other sections.
    bool Section(int Kbn, std::vector<TRecItemSetMst>*& Items, int*& Count);
    TRecItemSetMst* FindInSection(int Kbn, const QString& ID);

    int FSeizoMaxItemCount = 0;
    int FSeizoItemCount = 0;
    int FBuhinMaxItemCount = 0;
    int FBuhinItemCount = 0;
    int FKoteiMaxItemCount = 0;
    int FKoteiItemCount = 0;
    int FJissekiMaxItemCount = 0;
    int FJissekiItemCount = 0;
    int FDispSeizoItemCount = 0;
    bool FShowErrorMessage = false;
};

// Makes the manager when a program of the suite brings its own kind; unset,
// the plain manager is made.
extern std::function<std::unique_ptr<THVItemSetMstManager>()> ItemSetMstManagerFactory;

// The one manager, made on the first call: default items, then the master when
// the site uses it. A failed load leaves this call, with the manager already
// kept with its defaults (later calls do not load again).
THVItemSetMstManager& ItemSetMstManager();
// Frees the manager (program end; tests).
void FreeItemSetMstManager();

// Whether the character takes more than one byte in CP932, whatever code page
// the process uses; a character CP932 cannot hold counts as full-width. Pos is
// 0-based; a surrogate pair is examined as one character.
bool IsCp932FullWidth(const QString& Text, int Pos);
