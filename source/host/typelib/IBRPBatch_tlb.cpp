// IBRPBatch, IBRPTask and IBatchJobSet: the batch results processing
// objects of a post document and the project's batch job set.
#include "host/typelib/post_tlb.h"
#include "postapi/IBRPBatch.h"

namespace {

// Three separate interfaces are described here, and each numbers its own methods from 7, so the
// same number means different methods: 9 is get_Enabled on a task and RunAll on the job set. Kind
// and Enabled can be read and written, the name only read.
constexpr std::array<qv::TypeInfoEntry, 5> kTask{{
    {u"get_Kind", 7, qv::TypeMethod<IBRPTask, &IBRPTask::get_Kind>::invoke},
    {u"put_Kind", 8, qv::TypeMethod<IBRPTask, &IBRPTask::put_Kind>::invoke},
    {u"get_Enabled", 9, qv::TypeMethod<IBRPTask, &IBRPTask::get_Enabled>::invoke},
    {u"put_Enabled", 10, qv::TypeMethod<IBRPTask, &IBRPTask::put_Enabled>::invoke},
    {u"get_Name", 11, qv::TypeMethod<IBRPTask, &IBRPTask::get_Name>::invoke},
}};

// Eight rows fill 7 to 14 without a gap. Only Enabled has a put_ row; the count, items and project
// are exposed for reading.
constexpr std::array<qv::TypeInfoEntry, 8> kBatch{{
    {u"get_Count", 7, qv::TypeMethod<IBRPBatch, &IBRPBatch::get_Count>::invoke},
    {u"get_Item", 8, qv::TypeMethod<IBRPBatch, &IBRPBatch::get_Item>::invoke},
    {u"get_Enabled", 9, qv::TypeMethod<IBRPBatch, &IBRPBatch::get_Enabled>::invoke},
    {u"put_Enabled", 10, qv::TypeMethod<IBRPBatch, &IBRPBatch::put_Enabled>::invoke},
    {u"get_Project", 11, qv::TypeMethod<IBRPBatch, &IBRPBatch::get_Project>::invoke},
    {u"Run", 12, qv::TypeMethod<IBRPBatch, &IBRPBatch::Run>::invoke},
    {u"Clone", 13, qv::TypeMethod<IBRPBatch, &IBRPBatch::Clone>::invoke},
    {u"Update", 14, qv::TypeMethod<IBRPBatch, &IBRPBatch::Update>::invoke},
}};

// The numbers jump from RunAll at 9 to Save at 11, so seven rows span 7 to 14. Closing the gap
// would give Save and the rows after it wrong numbers.
constexpr std::array<qv::TypeInfoEntry, 7> kJobSet{{
    {u"Source", 7, qv::TypeMethod<IBatchJobSet, &IBatchJobSet::Source>::invoke},
    {u"Item", 8, qv::TypeMethod<IBatchJobSet, &IBatchJobSet::Item>::invoke},
    {u"RunAll", 9, qv::TypeMethod<IBatchJobSet, &IBatchJobSet::RunAll>::invoke},
    {u"Save", 11, qv::TypeMethod<IBatchJobSet, &IBatchJobSet::Save>::invoke},
    {u"Restore", 12, qv::TypeMethod<IBatchJobSet, &IBatchJobSet::Restore>::invoke},
    {u"get_Option", 13, qv::TypeMethod<IBatchJobSet, &IBatchJobSet::get_Option>::invoke},
    {u"put_Option", 14, qv::TypeMethod<IBatchJobSet, &IBatchJobSet::put_Option>::invoke},
}};

}  // namespace

// Each interface is registered with its own IID and its own table, because their number ranges
// overlap.
QV_POST_TLB_INTERFACE(IBRPTask, IID_IBRPTask, kTask)
QV_POST_TLB_INTERFACE(IBRPBatch, IID_IBRPBatch, kBatch)
QV_POST_TLB_INTERFACE(IBatchJobSet, IID_IBatchJobSet, kJobSet)
