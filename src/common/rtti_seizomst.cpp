/*
 * Builds the order header record's field table once from its column list, joined with TRttiJson's
 * fields; date columns take date-time entries.
 */
#include "common/rtti_seizomst.h"

#define HV_FIELD(Name) HV_RTTI_FIELD(TRttiSEIZOMST, F##Name),
#define HV_DATE(Name) HV_RTTI_DATETIME(TRttiSEIZOMST, F##Name),

const TRttiFieldList& TRttiSEIZOMST::ClassFields()
{
    static const TRttiFieldList fields =
        RttiFieldList({HV_SEIZOMST_COLUMNS(HV_FIELD, HV_FIELD, HV_DATE, HV_FIELD)}, TRttiJson::ClassFields());
    return fields;
}
