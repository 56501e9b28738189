#pragma once

#include "platform/core/Variant.h"
#include "platform/db/FieldType.h"
#include "platform/db/Params.h"
#include "platform/db/ReconcileError.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

class DataProvider;
class DataSetPrivate;
class DataSource;
class Field;
class Locator;
struct ChangeEntry;
struct DeltaChange;
struct FieldDef;

enum class DataSetState { Inactive, Browse, Edit, Insert, CalcFields };

/// What a dataset tells its data sources (and through them the data-aware controls).
enum class DataEvent {
    FieldChange,     // one field's value changed
    RecordChange,    // the current record's values changed (edit started, reconcile)
    DataSetChange,   // rows or the current record may all have changed (open, post, cancel)
    DataSetScroll,   // the current record moved
    UpdateState,     // the state changed
    UpdateRecord,    // controls must write their pending values into their fields now
    CheckBrowseMode, // the dataset leaves edit or insert mode
};

/// A position in a dataset that survives inserts and deletes of other rows.
struct Bookmark {
    std::uint32_t rowId = 0;
    bool IsNull() const noexcept { return rowId == 0; }
    bool operator==(const Bookmark &) const = default;
};

struct LocateOptions {
    bool partialKey = false;      // text fields match when they start with the key
    bool caseInsensitive = false; // text fields compare without regard to letter case
};

/// A client dataset: the rows of one query held in memory with a change log, filled by a
/// DataProvider (or, after CreateDataSet, kept locally). States and events follow the classic
/// data-entry toolkit: an exception thrown by a Before* handler, OnNewRecord or OnValidate
/// leaves state and data as they were before the operation. Every post and delete is recorded in
/// the change log until ApplyUpdates hands it to the provider; changes the provider refuses, and
/// every change when the provider call itself fails, stay in the log.
///
/// Fields declared with AddField before Open are persistent: when any data field is declared,
/// Open binds the declared ones to the packet's columns by name and shows only those; otherwise
/// Open creates a field per packet column, before the declared calculated and lookup fields.
///
/// A dataset is a QObject so that forms and data modules own it and find it by name
/// (`objectName` is its `Name`); its events are plain callbacks, not signals.
class DataSet : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool Active READ Active WRITE SetActive)
    Q_PROPERTY(QString CommandText READ CommandText WRITE SetCommandText)
    Q_PROPERTY(int ChangeCount READ ChangeCount)
    Q_PROPERTY(bool LogChanges READ LogChanges WRITE SetLogChanges)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)

public:
    using Event = std::function<void(DataSet &)>;

    explicit DataSet(QObject *parent = nullptr);
    explicit DataSet(const QString &name, QObject *parent = nullptr);
    ~DataSet() override;

    QString Name() const { return objectName(); }
    void SetName(const QString &name) { setObjectName(name); }

    // Fields
    /// Declares a persistent field; only while the dataset is closed.
    Field &AddField(const QString &name, FieldType type, int size = 0,
                    FieldKind kind = FieldKind::Data);
    const QList<Field *> &Fields() const noexcept;
    int FieldCount() const noexcept;
    Field *FieldAt(int index) const;
    /// Raises DatabaseError "Field '<name>' not found".
    Field &FieldByName(const QString &name) const;
    Field *FindField(const QString &name) const;

    // Provider and command
    void SetProvider(DataProvider *provider) noexcept;
    DataProvider *Provider() const noexcept;
    QString CommandText() const;
    virtual void SetCommandText(const QString &text);
    platform::Params &Params() noexcept;
    const platform::Params &Params() const noexcept;
    Param &ParamByName(const QString &name);

    // Opening and closing
    DataSetState State() const noexcept;
    bool Active() const noexcept;
    void SetActive(bool active);
    void Open();
    void Close();
    /// In-memory table: opens an empty dataset with the declared fields and no provider.
    void CreateDataSet();
    /// Fetches the rows again (the navigator's refresh); refused while changes are pending.
    /// Keeps the record number; bookmarks taken before do not survive.
    void Refresh();
    /// Removes every row and empties the change log.
    void EmptyDataSet();

    // Navigation
    void First();
    void Last();
    void Next();
    void Prior();
    int MoveBy(int distance);
    /// 1-based number of the current record; 0 when there is none.
    int RecNo() const noexcept;
    void SetRecNo(int recNo);
    int RecordCount() const noexcept;
    bool IsEmpty() const noexcept;
    bool Bof() const noexcept;
    bool Eof() const noexcept;
    bool Modified() const noexcept;

    // Editing
    /// A read-only dataset refuses Insert, Append, Edit and Delete with DatabaseError "Cannot
    /// modify a read-only dataset"; a record already being edited can still be posted.
    bool ReadOnly() const noexcept;
    void SetReadOnly(bool readOnly);
    /// Whether records can be inserted, edited and deleted now: open and not read-only.
    /// Subclasses may refuse more (the navigator asks this).
    virtual bool CanModify() const noexcept;
    void Append();
    void Insert();
    void Edit();
    virtual void Post();
    void Cancel();
    void Delete();
    /// Asks the data-aware controls to write their pending values into the fields.
    void UpdateRecord();
    /// For a field's OnValidate that is about to raise: the refused assignment leaves the field
    /// null instead of giving it back its previous value.
    void ClearRejectedValue(const Field &field) noexcept;
    /// Posts a modified record or cancels an unmodified one (what moving off a record does).
    void CheckBrowseMode();

    // Searching
    /// Moves to the first row whose key fields (';'-separated) equal the values (one value or a
    /// variant array); false, and no move, when none does.
    bool Locate(const QString &keyFields, const Variant &keyValues, LocateOptions options = {});
    /// The result fields (one value or an array) of the first row matching exactly; null when
    /// none does. Does not move.
    Variant Lookup(const QString &keyFields, const Variant &keyValues,
                   const QString &resultFields) const;

    // Reading other records
    /// The value of `field` in the stored record `recNo` (1-based) without moving the cursor:
    /// no scroll events, Bof, Eof and RecNo unchanged. Calculated and lookup fields are computed
    /// for that record (OnCalcFields runs on a scratch buffer). The record being edited or
    /// inserted is not included: its stored values are read, the pending ones are the fields'.
    /// Raises DatabaseError "Record not found" for a number outside 1..RecordCount().
    Variant ValueAt(int recNo, const Field &field);
    /// The text a control shows for `field` in record `recNo`; see ValueAt.
    QString DisplayTextAt(int recNo, const Field &field);
    /// The values of several fields of record `recNo`, computing calculated fields once.
    QList<Variant> ValuesAt(int recNo, const QList<Field *> &fields);
    /// The display texts of several fields of record `recNo`, computing calculated fields once.
    QStringList DisplayTextsAt(int recNo, const QList<Field *> &fields);

    // Bookmarks
    Bookmark GetBookmark() const noexcept;
    /// Raises DatabaseError "Record not found" when the row is gone.
    void GotoBookmark(const Bookmark &bookmark);
    bool BookmarkValid(const Bookmark &bookmark) const noexcept;

    // Data-aware controls
    void DisableControls() noexcept;
    void EnableControls();
    bool ControlsDisabled() const noexcept;

    // Change log
    bool LogChanges() const noexcept;
    void SetLogChanges(bool on) noexcept;
    int ChangeCount() const noexcept;
    /// The change log as the provider receives it, oldest change first.
    QList<DeltaChange> Delta() const;
    /// Sends the change log to the provider. Applied changes leave the log; each refused one goes
    /// to OnReconcileError and stays unless the handler's action says otherwise. With maxErrors
    /// >= 0 and more errors than that, the provider keeps nothing and every change stays.
    /// Returns the number of errors. A provider failure leaves log and rows untouched.
    int ApplyUpdates(int maxErrors);
    /// Undoes every logged change: rows get their fetched values back.
    void CancelUpdates();
    /// Forgets the change log, keeping the rows as they are.
    void MergeChangeLog();
    /// Runs CommandText with Params through the provider; returns the rows affected.
    int Execute();

    // Events
    Event BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    Event BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    Event BeforePost, AfterPost, BeforeCancel, AfterCancel;
    Event BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    Event OnNewRecord, OnCalcFields;
    ReconcileErrorEvent OnReconcileError;

protected:
    /// Removes the current record and logs its deletion; Delete calls it between the Before and
    /// After events. Subclasses may add work after the base step (it has happened when they
    /// continue, also when they then raise).
    virtual void InternalDelete();

private:
    friend class Field;
    friend class DataSource;
    friend class StoredRecords;

    Variant fieldValue(const Field &field) const;
    Variant fieldOldValue(const Field &field) const;
    void setFieldValue(Field &field, const Variant &value);
    void attachSource(DataSource *source);
    void detachSource(DataSource *source) noexcept;

    void checkActive() const;
    void checkCanModify() const;
    void setState(DataSetState state);
    void notify(DataEvent event, Field *field = nullptr);
    void fire(const Event &event) {
        if (event)
            event(*this);
    }
    void bindFields(const QList<FieldDef> &defs);
    void clearDynamicFields();
    void prepareLayout();
    void becomeOpen();
    void computeCalcFields();
    void fillCalcBuffer();
    const std::byte *rowAt(int recNo) const;
    void checkOwnField(const Field &field) const;
    QList<Variant> calcValuesAt(int recNo);
    void beginInsert(bool append);
    void checkRequiredFields() const;
    void internalPost();
    void finishDelete();
    void scrollTo(int index);
    Locator locatorFor(const QString &keyFields, const Variant &keyValues,
                       LocateOptions options) const;
    ReconcileError reconcileErrorOf(const ChangeEntry &entry, const QString &message) const;
    void applyCorrection(const ChangeEntry &entry, const ReconcileError &error);

    std::unique_ptr<DataSetPrivate> d;
};

} // namespace platform
