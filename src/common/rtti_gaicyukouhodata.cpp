/*
 * Builds the outsourcing candidate record's field table once from its column list: date columns
 * become date-time entries, all other columns plain fields.
 */
#include "common/rtti_gaicyukouhodata.h"

#define HV_FIELD(Name) HV_RTTI_FIELD(TRttiGAICYUKOUHODATA, F##Name),
#define HV_DATE(Name) HV_RTTI_DATETIME(TRttiGAICYUKOUHODATA, F##Name),

const TRttiFieldList& TRttiGAICYUKOUHODATA::ClassFields()
{
    static const TRttiFieldList fields = RttiFieldList(
        {HV_GAICYUKOUHODATA_COLUMNS(HV_FIELD, HV_FIELD, HV_DATE, HV_FIELD)}, TRttiJson::ClassFields());
    return fields;
}
