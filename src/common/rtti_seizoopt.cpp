/*
 * Builds the option record's field list once, using the date-time field macro for date columns and
 * the plain field macro for all others, joined with the JSON base fields.
 */
#include "common/rtti_seizoopt.h"

#define HV_FIELD(Name) HV_RTTI_FIELD(TRttiSEIZOOPT, F##Name),
#define HV_DATE(Name) HV_RTTI_DATETIME(TRttiSEIZOOPT, F##Name),

const TRttiFieldList& TRttiSEIZOOPT::ClassFields()
{
    static const TRttiFieldList fields =
        RttiFieldList({HV_SEIZOOPT_COLUMNS(HV_FIELD, HV_FIELD, HV_DATE, HV_FIELD)}, TRttiJson::ClassFields());
    return fields;
}
