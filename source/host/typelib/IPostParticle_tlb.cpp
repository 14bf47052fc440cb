// The particle study (level A, then its own members) and its parts: the
// injection and the wall condition (levels A and B, then their own
// members), the start point and the face record.
#include "host/typelib/plot_levels.h"
#include "postapi/IPostBody.h"
#include "postapi/IPostFace.h"
#include "postapi/IPostParticle.h"
#include "postapi/IPostParticleStudy.h"
#include "postapi/IXYData.h"

namespace {

using Inj = IPostParticleInjection;
// The injection's own methods take 38 to 68, which makes 31 rows. They start at 38 because levels
// A and B come first: the study, which joins level A alone, starts at 29, so level B accounts for
// the nine numbers between. Each writable property has its get_ row directly before its put_ row,
// such as get_Color at 62 and put_Color at 63. The study, count, item and material name have a
// get_ row only. The array size is written out, so a new row needs the size raised with it; too
// many rows for the size do not compile.
constexpr std::array<qv::TypeInfoEntry, 31> kInjectionOwn{{
    {u"get_Study", 38, qv::TypeMethod<Inj, &Inj::get_Study>::invoke},
    {u"get_Count", 39, qv::TypeMethod<Inj, &Inj::get_Count>::invoke},
    {u"get_Item", 40, qv::TypeMethod<Inj, &Inj::get_Item>::invoke},
    {u"get_UserValue", 41, qv::TypeMethod<Inj, &Inj::get_UserValue>::invoke},
    {u"put_UserValue", 42, qv::TypeMethod<Inj, &Inj::put_UserValue>::invoke},
    {u"get_Parameter", 43, qv::TypeMethod<Inj, &Inj::get_Parameter>::invoke},
    {u"put_Parameter", 44, qv::TypeMethod<Inj, &Inj::put_Parameter>::invoke},
    {u"CopyTo", 45, qv::TypeMethod<Inj, &Inj::CopyTo>::invoke},
    {u"get_MaterialName", 46, qv::TypeMethod<Inj, &Inj::get_MaterialName>::invoke},
    {u"get_UserFlag", 47, qv::TypeMethod<Inj, &Inj::get_UserFlag>::invoke},
    {u"put_UserFlag", 48, qv::TypeMethod<Inj, &Inj::put_UserFlag>::invoke},
    {u"ChooseMaterial", 49, qv::TypeMethod<Inj, &Inj::ChooseMaterial>::invoke},
    {u"get_VelocityMode", 50, qv::TypeMethod<Inj, &Inj::get_VelocityMode>::invoke},
    {u"put_VelocityMode", 51, qv::TypeMethod<Inj, &Inj::put_VelocityMode>::invoke},
    {u"get_TemperatureMode", 52, qv::TypeMethod<Inj, &Inj::get_TemperatureMode>::invoke},
    {u"put_TemperatureMode", 53, qv::TypeMethod<Inj, &Inj::put_TemperatureMode>::invoke},
    {u"get_StyleIndex", 54, qv::TypeMethod<Inj, &Inj::get_StyleIndex>::invoke},
    {u"put_StyleIndex", 55, qv::TypeMethod<Inj, &Inj::put_StyleIndex>::invoke},
    {u"get_SizeValue", 56, qv::TypeMethod<Inj, &Inj::get_SizeValue>::invoke},
    {u"put_SizeValue", 57, qv::TypeMethod<Inj, &Inj::put_SizeValue>::invoke},
    {u"get_Switch1", 58, qv::TypeMethod<Inj, &Inj::get_Switch1>::invoke},
    {u"put_Switch1", 59, qv::TypeMethod<Inj, &Inj::put_Switch1>::invoke},
    {u"get_Switch2", 60, qv::TypeMethod<Inj, &Inj::get_Switch2>::invoke},
    {u"put_Switch2", 61, qv::TypeMethod<Inj, &Inj::put_Switch2>::invoke},
    {u"get_Color", 62, qv::TypeMethod<Inj, &Inj::get_Color>::invoke},
    {u"put_Color", 63, qv::TypeMethod<Inj, &Inj::put_Color>::invoke},
    {u"ExportResultsToSpreadsheet", 64, qv::TypeMethod<Inj, &Inj::ExportResultsToSpreadsheet>::invoke},
    {u"SelectTrajectoryEntities", 65, qv::TypeMethod<Inj, &Inj::SelectTrajectoryEntities>::invoke},
    {u"ExportTrajectories", 66, qv::TypeMethod<Inj, &Inj::ExportTrajectories>::invoke},
    {u"get_FilePath", 67, qv::TypeMethod<Inj, &Inj::get_FilePath>::invoke},
    {u"put_FilePath", 68, qv::TypeMethod<Inj, &Inj::put_FilePath>::invoke},
}};
// The levels are joined in the order of their numbers: A, then B, then the rows from 38 on. Both
// are instantiated with the injection type, so their thunks call through this interface and the
// injection must offer every member that the levels name.
constexpr auto kInjection =
    qv::join_entries(qv::posttlb::LevelA<Inj>(), qv::posttlb::LevelB<Inj>(), kInjectionOwn);

using Wall = IPostParticleWallCondition;
// The wall condition also starts at 38 behind levels A and B, but its numbers are independent of
// the injection's. Number 43 is CopyTo here and get_Parameter there, and the injection's CopyTo is
// 45, so rows cannot be copied between the two tables without renumbering. The type and parameter
// can be written; the study and the default flag have only a get_ row.
constexpr std::array<qv::TypeInfoEntry, 7> kWallOwn{{
    {u"get_Study", 38, qv::TypeMethod<Wall, &Wall::get_Study>::invoke},
    {u"get_Type", 39, qv::TypeMethod<Wall, &Wall::get_Type>::invoke},
    {u"put_Type", 40, qv::TypeMethod<Wall, &Wall::put_Type>::invoke},
    {u"get_Parameter", 41, qv::TypeMethod<Wall, &Wall::get_Parameter>::invoke},
    {u"put_Parameter", 42, qv::TypeMethod<Wall, &Wall::put_Parameter>::invoke},
    {u"CopyTo", 43, qv::TypeMethod<Wall, &Wall::CopyTo>::invoke},
    {u"get_IsDefault", 44, qv::TypeMethod<Wall, &Wall::get_IsDefault>::invoke},
}};
// This has the same shape as the injection's table, with seven own rows in place of 31. Leaving
// out level B would drop its methods from the table while the own rows still started at 38.
constexpr auto kWallCondition = qv::join_entries(qv::posttlb::LevelA<Wall>(), qv::posttlb::LevelB<Wall>(), kWallOwn);

using Start = IPostParticleStartPoint;
// The start point takes nothing from the shared levels, so its twenty rows begin at 7 and end at
// 26. Two naming styles meet here: position and velocity use Get and Set, while the other
// properties use get_ and put_. The name in a row repeats the member's spelling, prefix included.
// Start points carry their own velocity and temperature modes at 20 to 23, apart from the
// injection's at 50 to 53. The owning injection and the name have no row for writing.
constexpr std::array<qv::TypeInfoEntry, 20> kStartPoint{{
    {u"get_Injection", 7, qv::TypeMethod<Start, &Start::get_Injection>::invoke},
    {u"GetPosition", 8, qv::TypeMethod<Start, &Start::GetPosition>::invoke},
    {u"SetPosition", 9, qv::TypeMethod<Start, &Start::SetPosition>::invoke},
    {u"GetVelocity", 10, qv::TypeMethod<Start, &Start::GetVelocity>::invoke},
    {u"SetVelocity", 11, qv::TypeMethod<Start, &Start::SetVelocity>::invoke},
    {u"get_Temperature", 12, qv::TypeMethod<Start, &Start::get_Temperature>::invoke},
    {u"put_Temperature", 13, qv::TypeMethod<Start, &Start::put_Temperature>::invoke},
    {u"get_Diameter", 14, qv::TypeMethod<Start, &Start::get_Diameter>::invoke},
    {u"put_Diameter", 15, qv::TypeMethod<Start, &Start::put_Diameter>::invoke},
    {u"get_TemperatureValue", 16, qv::TypeMethod<Start, &Start::get_TemperatureValue>::invoke},
    {u"put_TemperatureValue", 17, qv::TypeMethod<Start, &Start::put_TemperatureValue>::invoke},
    {u"get_VelocityValue", 18, qv::TypeMethod<Start, &Start::get_VelocityValue>::invoke},
    {u"put_VelocityValue", 19, qv::TypeMethod<Start, &Start::put_VelocityValue>::invoke},
    {u"get_VelocityMode", 20, qv::TypeMethod<Start, &Start::get_VelocityMode>::invoke},
    {u"put_VelocityMode", 21, qv::TypeMethod<Start, &Start::put_VelocityMode>::invoke},
    {u"get_TemperatureMode", 22, qv::TypeMethod<Start, &Start::get_TemperatureMode>::invoke},
    {u"put_TemperatureMode", 23, qv::TypeMethod<Start, &Start::put_TemperatureMode>::invoke},
    {u"get_MassFlowRate", 24, qv::TypeMethod<Start, &Start::get_MassFlowRate>::invoke},
    {u"put_MassFlowRate", 25, qv::TypeMethod<Start, &Start::put_MassFlowRate>::invoke},
    {u"get_Name", 26, qv::TypeMethod<Start, &Start::get_Name>::invoke},
}};

using Face = IPostParticleFace;
// The alias Face stands for IPostParticleFace, the study's face record, and not for the geometry
// wrapper IPostFace, whose table is separate and gives other meanings to the same numbers: 10 is
// get_Body here and GetBody there, but 8 is get_Id here and GetPointData there. None of the five
// rows, 7 to 11, writes to the record.
constexpr std::array<qv::TypeInfoEntry, 5> kFace{{
    {u"get_Face", 7, qv::TypeMethod<Face, &Face::get_Face>::invoke},
    {u"get_Id", 8, qv::TypeMethod<Face, &Face::get_Id>::invoke},
    {u"GetIndices", 9, qv::TypeMethod<Face, &Face::GetIndices>::invoke},
    {u"get_Body", 10, qv::TypeMethod<Face, &Face::get_Body>::invoke},
    {u"GetTriangles", 11, qv::TypeMethod<Face, &Face::GetTriangles>::invoke},
}};

// The study: level A, then its children, face conditions, settings,
// series, run and the results library's study.
using Study = IPostParticleStudy;
// Ninety rows run from 29 to 118 with no gap, so here a row's number is its index plus 29:
// IsDisplaySheetOpen is 0 + 29 and GetParticleText is 89 + 29. The Unnamed rows at 79, 80, 101 and
// 102 are part of that run and are bound to members like the others. HasChild, HasChild2 and
// HasChild3 are three different methods, at 34, 38 and 40, and each name must stay with its own
// member pointer. The compiler does not notice if a row pairs one method's name with another's
// pointer, as long as both exist.
constexpr std::array<qv::TypeInfoEntry, 90> kStudyOwn{{
    {u"IsDisplaySheetOpen", 29, qv::TypeMethod<Study, &Study::IsDisplaySheetOpen>::invoke},
    {u"ShowDisplaySheet", 30, qv::TypeMethod<Study, &Study::ShowDisplaySheet>::invoke},
    {u"ShowStudyDialog", 31, qv::TypeMethod<Study, &Study::ShowStudyDialog>::invoke},
    {u"CanHaveChildren", 32, qv::TypeMethod<Study, &Study::CanHaveChildren>::invoke},
    {u"AddChild", 33, qv::TypeMethod<Study, &Study::AddChild>::invoke},
    {u"HasChild", 34, qv::TypeMethod<Study, &Study::HasChild>::invoke},
    {u"EditChild", 35, qv::TypeMethod<Study, &Study::EditChild>::invoke},
    {u"GetChildClearState", 36, qv::TypeMethod<Study, &Study::GetChildClearState>::invoke},
    {u"ClearChild", 37, qv::TypeMethod<Study, &Study::ClearChild>::invoke},
    {u"HasChild2", 38, qv::TypeMethod<Study, &Study::HasChild2>::invoke},
    {u"CopyChild", 39, qv::TypeMethod<Study, &Study::CopyChild>::invoke},
    {u"HasChild3", 40, qv::TypeMethod<Study, &Study::HasChild3>::invoke},
    {u"DeleteChild", 41, qv::TypeMethod<Study, &Study::DeleteChild>::invoke},
    {u"GetChildHideState", 42, qv::TypeMethod<Study, &Study::GetChildHideState>::invoke},
    {u"HideChild", 43, qv::TypeMethod<Study, &Study::HideChild>::invoke},
    {u"GetChildShown", 44, qv::TypeMethod<Study, &Study::GetChildShown>::invoke},
    {u"ShowChild", 45, qv::TypeMethod<Study, &Study::ShowChild>::invoke},
    {u"IsChildOfCurrent", 46, qv::TypeMethod<Study, &Study::IsChildOfCurrent>::invoke},
    {u"PreviewChild", 47, qv::TypeMethod<Study, &Study::PreviewChild>::invoke},
    {u"GetAnyChildShown", 48, qv::TypeMethod<Study, &Study::GetAnyChildShown>::invoke},
    {u"ShowAllChildren", 49, qv::TypeMethod<Study, &Study::ShowAllChildren>::invoke},
    {u"GetAnyChildHideState", 50, qv::TypeMethod<Study, &Study::GetAnyChildHideState>::invoke},
    {u"HideAllChildren", 51, qv::TypeMethod<Study, &Study::HideAllChildren>::invoke},
    {u"HasChildren", 52, qv::TypeMethod<Study, &Study::HasChildren>::invoke},
    {u"DeleteChildren", 53, qv::TypeMethod<Study, &Study::DeleteChildren>::invoke},
    {u"GetAnyChildClearState", 54, qv::TypeMethod<Study, &Study::GetAnyChildClearState>::invoke},
    {u"ClearAllChildren", 55, qv::TypeMethod<Study, &Study::ClearAllChildren>::invoke},
    {u"EnumChildren", 56, qv::TypeMethod<Study, &Study::EnumChildren>::invoke},
    {u"AddChildObject", 57, qv::TypeMethod<Study, &Study::AddChildObject>::invoke},
    {u"GetChild", 58, qv::TypeMethod<Study, &Study::GetChild>::invoke},
    {u"GetFaceConditionCount", 59, qv::TypeMethod<Study, &Study::GetFaceConditionCount>::invoke},
    {u"GetFaceCondition", 60, qv::TypeMethod<Study, &Study::GetFaceCondition>::invoke},
    {u"NewFaceCondition", 61, qv::TypeMethod<Study, &Study::NewFaceCondition>::invoke},
    {u"AddFaceCondition", 62, qv::TypeMethod<Study, &Study::AddFaceCondition>::invoke},
    {u"RemoveFaceCondition", 63, qv::TypeMethod<Study, &Study::RemoveFaceCondition>::invoke},
    {u"GetBox", 64, qv::TypeMethod<Study, &Study::GetBox>::invoke},
    {u"SetBox", 65, qv::TypeMethod<Study, &Study::SetBox>::invoke},
    {u"GetRunData", 66, qv::TypeMethod<Study, &Study::GetRunData>::invoke},
    {u"GetR1", 67, qv::TypeMethod<Study, &Study::GetR1>::invoke},
    {u"SetR1", 68, qv::TypeMethod<Study, &Study::SetR1>::invoke},
    {u"GetR2", 69, qv::TypeMethod<Study, &Study::GetR2>::invoke},
    {u"SetR2", 70, qv::TypeMethod<Study, &Study::SetR2>::invoke},
    {u"GetN1", 71, qv::TypeMethod<Study, &Study::GetN1>::invoke},
    {u"SetN1", 72, qv::TypeMethod<Study, &Study::SetN1>::invoke},
    {u"GetN2", 73, qv::TypeMethod<Study, &Study::GetN2>::invoke},
    {u"SetN2", 74, qv::TypeMethod<Study, &Study::SetN2>::invoke},
    {u"GetGravityOn", 75, qv::TypeMethod<Study, &Study::GetGravityOn>::invoke},
    {u"SetGravityOn", 76, qv::TypeMethod<Study, &Study::SetGravityOn>::invoke},
    {u"GetGravity", 77, qv::TypeMethod<Study, &Study::GetGravity>::invoke},
    {u"SetGravity", 78, qv::TypeMethod<Study, &Study::SetGravity>::invoke},
    {u"Unnamed79", 79, qv::TypeMethod<Study, &Study::Unnamed79>::invoke},
    {u"Unnamed80", 80, qv::TypeMethod<Study, &Study::Unnamed80>::invoke},
    {u"HasA", 81, qv::TypeMethod<Study, &Study::HasA>::invoke},
    {u"AddA", 82, qv::TypeMethod<Study, &Study::AddA>::invoke},
    {u"RemoveA", 83, qv::TypeMethod<Study, &Study::RemoveA>::invoke},
    {u"HasB", 84, qv::TypeMethod<Study, &Study::HasB>::invoke},
    {u"AddB", 85, qv::TypeMethod<Study, &Study::AddB>::invoke},
    {u"RemoveB", 86, qv::TypeMethod<Study, &Study::RemoveB>::invoke},
    {u"HasC", 87, qv::TypeMethod<Study, &Study::HasC>::invoke},
    {u"AddC", 88, qv::TypeMethod<Study, &Study::AddC>::invoke},
    {u"RemoveC", 89, qv::TypeMethod<Study, &Study::RemoveC>::invoke},
    {u"GetCountC", 90, qv::TypeMethod<Study, &Study::GetCountC>::invoke},
    {u"HasD", 91, qv::TypeMethod<Study, &Study::HasD>::invoke},
    {u"AddD", 92, qv::TypeMethod<Study, &Study::AddD>::invoke},
    {u"RemoveD", 93, qv::TypeMethod<Study, &Study::RemoveD>::invoke},
    {u"GetCountD", 94, qv::TypeMethod<Study, &Study::GetCountD>::invoke},
    {u"GetText", 95, qv::TypeMethod<Study, &Study::GetText>::invoke},
    {u"SetText", 96, qv::TypeMethod<Study, &Study::SetText>::invoke},
    {u"GetFlagF", 97, qv::TypeMethod<Study, &Study::GetFlagF>::invoke},
    {u"SetFlagF", 98, qv::TypeMethod<Study, &Study::SetFlagF>::invoke},
    {u"GetResultsFile", 99, qv::TypeMethod<Study, &Study::GetResultsFile>::invoke},
    {u"SetResultsFile", 100, qv::TypeMethod<Study, &Study::SetResultsFile>::invoke},
    {u"Unnamed101", 101, qv::TypeMethod<Study, &Study::Unnamed101>::invoke},
    {u"Unnamed102", 102, qv::TypeMethod<Study, &Study::Unnamed102>::invoke},
    {u"GetV0", 103, qv::TypeMethod<Study, &Study::GetV0>::invoke},
    {u"SetV0", 104, qv::TypeMethod<Study, &Study::SetV0>::invoke},
    {u"GetV1", 105, qv::TypeMethod<Study, &Study::GetV1>::invoke},
    {u"SetV1", 106, qv::TypeMethod<Study, &Study::SetV1>::invoke},
    {u"GetV2", 107, qv::TypeMethod<Study, &Study::GetV2>::invoke},
    {u"SetV2", 108, qv::TypeMethod<Study, &Study::SetV2>::invoke},
    {u"GetSeries", 109, qv::TypeMethod<Study, &Study::GetSeries>::invoke},
    {u"SetSeries", 110, qv::TypeMethod<Study, &Study::SetSeries>::invoke},
    {u"Run", 111, qv::TypeMethod<Study, &Study::Run>::invoke},
    {u"AttachStudy", 112, qv::TypeMethod<Study, &Study::AttachStudy>::invoke},
    {u"DetachStudy", 113, qv::TypeMethod<Study, &Study::DetachStudy>::invoke},
    {u"SelectInjection", 114, qv::TypeMethod<Study, &Study::SelectInjection>::invoke},
    {u"SelectParticle", 115, qv::TypeMethod<Study, &Study::SelectParticle>::invoke},
    {u"GetParticleCount", 116, qv::TypeMethod<Study, &Study::GetParticleCount>::invoke},
    {u"ReleaseParticle", 117, qv::TypeMethod<Study, &Study::ReleaseParticle>::invoke},
    {u"GetParticleText", 118, qv::TypeMethod<Study, &Study::GetParticleText>::invoke},
}};
// Only level A is joined, which is why the study's own rows begin at 29 and not at 38 as in its
// injections and wall conditions. Adding level B here would bring in rows whose numbers fall in
// the range that the study's own methods already use.
constexpr auto kStudy = qv::join_entries(qv::posttlb::LevelA<Study>(), kStudyOwn);

}  // namespace

// The interface, its IID and its table are given separately and must match in each line. The
// study's IID constant is IID_IQVPostParticleStudy, so it cannot be formed by putting IID_ before
// the interface name as in the four lines below. The study, injection and wall condition pass
// their joined tables, not the Own arrays; the start point and the face record pass their arrays
// directly, since those are already complete.
QV_POST_TLB_INTERFACE(IPostParticleStudy, IID_IQVPostParticleStudy, kStudy)
QV_POST_TLB_INTERFACE(IPostParticleInjection, IID_IPostParticleInjection, kInjection)
QV_POST_TLB_INTERFACE(IPostParticleWallCondition, IID_IPostParticleWallCondition, kWallCondition)
QV_POST_TLB_INTERFACE(IPostParticleStartPoint, IID_IPostParticleStartPoint, kStartPoint)
QV_POST_TLB_INTERFACE(IPostParticleFace, IID_IPostParticleFace, kFace)
