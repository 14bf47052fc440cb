// The particle study's parts: the injection and the wall condition (levels
// A and B, then their own members), the start point and the face record.
#include "host/typelib/plot_levels.h"
#include "postapi/IPostBody.h"
#include "postapi/IPostFace.h"
#include "postapi/IPostParticle.h"
#include "postapi/IPostParticleStudy.h"
#include "postapi/IXYData.h"

namespace {

using Inj = IPostParticleInjection;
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
constexpr auto kInjection =
    qv::join_entries(qv::posttlb::LevelA<Inj>(), qv::posttlb::LevelB<Inj>(), kInjectionOwn);

using Wall = IPostParticleWallCondition;
constexpr std::array<qv::TypeInfoEntry, 7> kWallOwn{{
    {u"get_Study", 38, qv::TypeMethod<Wall, &Wall::get_Study>::invoke},
    {u"get_Type", 39, qv::TypeMethod<Wall, &Wall::get_Type>::invoke},
    {u"put_Type", 40, qv::TypeMethod<Wall, &Wall::put_Type>::invoke},
    {u"get_Parameter", 41, qv::TypeMethod<Wall, &Wall::get_Parameter>::invoke},
    {u"put_Parameter", 42, qv::TypeMethod<Wall, &Wall::put_Parameter>::invoke},
    {u"CopyTo", 43, qv::TypeMethod<Wall, &Wall::CopyTo>::invoke},
    {u"get_IsDefault", 44, qv::TypeMethod<Wall, &Wall::get_IsDefault>::invoke},
}};
constexpr auto kWallCondition = qv::join_entries(qv::posttlb::LevelA<Wall>(), qv::posttlb::LevelB<Wall>(), kWallOwn);

using Start = IPostParticleStartPoint;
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
constexpr std::array<qv::TypeInfoEntry, 5> kFace{{
    {u"get_Face", 7, qv::TypeMethod<Face, &Face::get_Face>::invoke},
    {u"get_Id", 8, qv::TypeMethod<Face, &Face::get_Id>::invoke},
    {u"GetIndices", 9, qv::TypeMethod<Face, &Face::GetIndices>::invoke},
    {u"get_Body", 10, qv::TypeMethod<Face, &Face::get_Body>::invoke},
    {u"GetTriangles", 11, qv::TypeMethod<Face, &Face::GetTriangles>::invoke},
}};

}  // namespace

QV_POST_TLB_INTERFACE(IPostParticleInjection, IID_IPostParticleInjection, kInjection)
QV_POST_TLB_INTERFACE(IPostParticleWallCondition, IID_IPostParticleWallCondition, kWallCondition)
QV_POST_TLB_INTERFACE(IPostParticleStartPoint, IID_IPostParticleStartPoint, kStartPoint)
QV_POST_TLB_INTERFACE(IPostParticleFace, IID_IPostParticleFace, kFace)
