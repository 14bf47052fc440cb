// The flow-parameter catalogue: five constant tables. See fpar_catalogue.h.
#include "common/flowpar/fpar_catalogue.h"

#include <cmath>

#include "common/flowpar/fpar_eval.h"
#include "common/flowpar/v_flow_data.h"
#include "common/properties/v_gaspar_comp.h"

// clang-format off
// Columns: name, short name, evaluator, unit kind, slot, flags, GUID, name text id, short text id.
const SFparDesc FparScalarTable[] = {
    {L"Pressure", L"P", fpar_P, 14, 0, 0x20005, L"88A4B00C-3C32-4822-94C2-4682145D4F95", 1, 201},
    {L"Total Pressure", L"P0", fpar_P0, 14, 1, 0x20004, L"FEB6B154-3CF2-4318-B6BF-EFFCA7671E29", 2, 202},
    {L"Dynamic Pressure", L"Pdyn", fpar_Pdyn, 14, 2, 0x20004, L"F7FE76DA-5E78-4fa1-A275-6BE00086CE14", 3, 203},
    {L"Temperature", L"T", fpar_T, 20, 3, 0x107, L"F29A5B7A-DC60-4d0a-91F3-B3E0A073A6D9", 4, 204},
    {L"Density", L"Rho", fpar_Rho, 4, 4, 0x5, L"8364BE25-AA2A-44c9-AEFB-DAD8DD94CC02", 5, 205},
    {L"Velocity", L"Vel", fpar_Vel, 19, 5, 0x120105, L"BBB6B2F8-15C9-4015-B560-EA33C2C9116B", 6, 206},
    {L"X-velocity", L"Vx", fpar_Vx, 19, 6, 0x120305, L"12E844D2-B70E-441c-AB35-32B7B56810BD", 7, 207},
    {L"Y-velocity", L"Vy", fpar_Vy, 19, 7, 0x120305, L"65CC5BC2-D735-4a6e-928A-EEB9EF5DD43C", 8, 208},
    {L"Z-velocity", L"Vz", fpar_Vz, 19, 8, 0x120305, L"3D2F7944-2365-4527-A334-4341721AD3AA", 9, 209},
    {L"Mach Number", L"Mach", fpar_Mach, 33, 9, 0x120015, L"76D1FDCA-89EE-4248-8F9C-35FFFD950E4D", 10, 210},
    {L"Mass Flux", L"m Flux", fpar_MassFlux, 56, 244, 0x40c, L"3175E111-34BD-4b10-BDD1-463459F786E0", 124, 324},
    {L"Velocity RRF", L"Vel RRF", fpar_VelRRF, 19, 122, 0x1a0005, L"6055C92D-6485-46ce-BB78-11DD8F73FE9F", 116, 316},
    {L"X-velocity RRF", L"Vx RRF", fpar_VxRRF, 19, 123, 0x1a0205, L"167CC29E-3078-4513-8C37-F86C997D1494", 117, 317},
    {L"Y-velocity RRF", L"Vy RRF", fpar_VyRRF, 19, 124, 0x1a0205, L"3933DCF1-2238-4b85-B9E3-87B3216F0987", 118, 318},
    {L"Z-velocity RRF", L"Vz RRF", fpar_VzRRF, 19, 125, 0x1a0205, L"486D8FDF-184A-4430-BFE5-A6ECDE9C8ADE", 119, 319},
    {L"Axial Velocity", L"Vaxial", fpar_Vaxial, 19, 94, 0x180204, L"FD74D9FD-D254-48be-A503-6EA836BA911F", 95, 295},
    {L"Radial Velocity", L"Vradial", fpar_Vradial, 19, 95, 0x1a0204, L"007DA764-E5DA-4d75-979B-992E59936409", 96, 296},
    {L"Circumferential Velocity", L"Vcircular", fpar_Vcircular, 19, 96, 0x1a0204, L"2E2EF2AD-002D-4a66-96F4-9A483819C98F", 97, 297},
    {L"Circumferential Velocity RRF", L"Vcircular RRF", fpar_VcircularRRF, 19, 96, 0x1a0004, L"DB54CD93-A6C7-4736-A2F9-C39BCE41315E", 120, 320},
    {L"Peripheral Velocity", L"OmegaR", fpar_OmegaR, 19, 103, 0xa0006, L"19FEA302-FAE6-4be8-BD8A-4833D35ABCB9", 104, 304},
    {L"Turbulent Viscosity", L"mt", fpar_mt, 5, 10, 0x84, L"8C78B1A8-81A2-4d8c-9036-6C712AC72F1F", 11, 211},
    {L"Turbulent Time", L"Tturb", fpar_Tturb, 22, 11, 0x84, L"E206D85D-61DC-4c78-9FBE-417C30F71600", 12, 212},
    {L"Turbulent Length", L"Lturb", fpar_Lturb, 25, 12, 0x84, L"4922B9CB-9573-4e45-8A15-BCBFF5BA0DE1", 13, 213},
    {L"Turbulent Intensity", L"Tu", fpar_Tu, 30, 13, 0x84, L"D7DDB313-C581-47fb-A74A-B7886F508D05", 14, 214},
    {L"Turbulent Energy", L"K", fpar_K, 24, 14, 0x84, L"24931B25-5B68-4b72-9BFD-24341C1F9B4A", 15, 215},
    {L"Turbulent Dissipation", L"E", fpar_E, 23, 15, 0x84, L"C5139564-0044-4c2b-9E6A-2B6C4F78A23B", 16, 216},
    {L"Friction Coefficient", L"Cf", fpar_Cf, 36, 16, 0x4080c, L"648C322D-6F31-42cc-B410-224C88729A85", 17, 217},
    {L"Stanton Number", L"St", fpar_St, 37, 17, 0x4080c, L"5B0BAB48-0F95-4253-8261-FF75752DE82E", 18, 218},
    {L"Heat Transfer Coefficient", L"Hf", fpar_Hf, 38, 18, 0x4080d, L"68F9065A-1438-47ca-A525-C1C7035D73CB", 19, 219},
    {L"Heat Transfer Coefficient Internal", L"Hf_int", fpar_Hf, 38, 21, 0x80c, L"0AC5CD8B-CFA1-4bd5-8C8B-659B4310B212", 22, 222},
    {L"Reference Fluid Temperature Internal", L"Tref_int", fpar_Tref_int, 20, 22, 0x80c, L"FEFB5F74-9D9D-4e8d-97AA-3DCC1F1BBD07", 23, 223},
    {L"Shear Stress", L"Tau", fpar_Tau, 14, 19, 0x80d, L"0A175EC4-9682-405c-AA77-172F915E1E58", 20, 220},
    {L"Shear Stress X", L"TauX", fpar_TauX, 14, 116, 0xe0c, L"55360B72-86D0-47b0-B627-64789B148B1D", 109, 309},
    {L"Shear Stress Y", L"TauY", fpar_TauY, 14, 117, 0xe0c, L"B5820A6B-EB9D-47a6-A3FD-73E5DAB3BB32", 110, 310},
    {L"Shear Stress Z", L"TauZ", fpar_TauZ, 14, 118, 0xe0c, L"C70530E3-E866-49d7-B94C-B318F2E1E875", 111, 311},
    {L"Fd_x", L"Fd_x", fpar_Fd_x, 14, 76, 0xe0c, L"05A50ED9-29C0-44a9-8A36-5AC1017CCD7C", 77, 277},
    {L"Fd_y", L"Fd_y", fpar_Fd_y, 14, 77, 0xe0c, L"94559F02-BD48-40e0-A43F-A6F6E0C92D7D", 78, 278},
    {L"Fd_z", L"Fd_z", fpar_Fd_z, 14, 78, 0xe0c, L"76C50169-2B80-4333-A4D2-3C4967BEABF8", 79, 279},
    {L"Surface Heat Flux", L"q", fpar_q, 18, 20, 0x80d, L"08008ACA-74E1-4cd5-B7B3-A2A57228AA87", 21, 221},
    {L"Heat Flux", L"HFv", fpar_HFv, 18, 129, 0x2, L"8F9A23DF-B28F-41e4-99C0-197A82481367", 125, 325},
    {L"X-Heat Flux", L"X-HF", fpar_XHF, 18, 130, 0x202, L"74AF6631-8D42-40cb-9DB5-40F8FFA9F1E0", 130, 330},
    {L"Y-Heat Flux", L"Y-HF", fpar_YHF, 18, 131, 0x202, L"FD0BC10E-8A6B-4bc9-A760-EAAE5674FA85", 131, 331},
    {L"Z-Heat Flux", L"Z-HF", fpar_ZHF, 18, 132, 0x202, L"62FD85C0-840F-465a-8D4C-1EC724A01AFE", 132, 332},
    {L"Specific Heat (Cp)", L"HC", fpar_HC, 17, 24, 0x4, L"B22E7195-708D-4e44-B57C-A570F204E654", 25, 225},
    {L"Dynamic Viscosity", L"LamV", fpar_LamV, 5, 25, 0x4, L"04A6DD7B-0280-4b76-97C3-A4F4923FA69F", 26, 226},
    {L"Prandtl Number", L"Pr", fpar_Pr, 42, 26, 0x4, L"7A195EB5-9102-4b4a-A20F-C44ECABCB753", 27, 227},
    {L"Boundary Conditions", L"BC", fpar_BC, 42, 50, 0x40e, L"95BB8523-7ADD-4b74-95A2-288EEC85B3DA", 51, 251},
    {L"Gap Size", L"gs", fpar_gs, 10, 51, 0xc0c, L"209D6B3F-7E24-4b81-A5F5-6996A68BAB14", 52, 252},
    {L"Fmju", L"Fmju", fpar_Fmju, 42, 52, 0x484, L"12BD44AA-0AF4-4e91-955D-1B42213478EC", 53, 253},
    {L"Total Viscosity", L"T_visc", fpar_T_visc, 42, 53, 0x404, L"7D5D70A9-CB8A-4eb5-BA1A-364E1E93BCE0", 54, 254},
    {L"Net Radiant Flux", L"R_out", fpar_R_out, 18, 54, 0x200a, L"26D8B3ED-81B6-4636-9CB1-5235B5801677", 55, 255},
    {L"Leaving Radiant Flux", L"R_J", fpar_R_J, 18, 55, 0x200a, L"058EDAED-E050-48c1-B355-AF8145FD5FF3", 56, 256},
    {L"Wall Distance", L"wd", fpar_wd, 10, 56, 0x404, L"CC08132F-66F5-45c7-AE81-D00A9FB0254F", 57, 257},
    {L"Void Body ID ", L"VB id", fpar_VBid, 42, 57, 0x406, L"EA6DB2EA-B25F-4da5-978E-16AFB8080CFF", 58, 258},
    {L"Heat Integ Coefficients", L"HIC", fpar_zero, 42, 58, 0x406, L"4A95BB7B-CE75-4896-8DDE-F2A48FF37A36", 59, 259},
    {L"Regions Info ", L"RI", fpar_RI, 42, 59, 0x1406, L"3E37D3F2-151F-4fb4-B670-E237482608CD", 60, 260},
    {L"Level 1(abs)", L"L1 abs", fpar_L1abs, 42, 60, 0x1406, L"B838103A-3F3D-4955-A7B5-010518645A60", 61, 261},
    {L"Level 1(signed)", L"L1 sign", fpar_L1sign, 42, 61, 0x1406, L"8A33DCB2-11A2-4724-95DB-58D0391D2611", 62, 262},
    {L"Level", L"lev", fpar_lev, 42, 62, 0x1406, L"46096123-A86C-43c8-B809-DB1C7CB2E6AA", 63, 263},
    {L"HC", L"HC", fpar_HC2, 42, 63, 0x402, L"DB573D15-85E2-4cf4-A789-5E74EA5DDFDC", 64, 264},
    {L"SlvRefCrit", L"SlvRefCrit", fpar_SlvRefCrit, 42, 90, 0x406, L"0B0B1A1B-D818-4346-B212-817B00B90E83", 91, 291},
    {L"CurvMin", L"CurvMin", fpar_CurvMin, 42, 110, 0x40c, L"22E16844-1B56-4ca8-873C-847CC868E6CB", -1, -1},
    {L"CurvMax", L"CurvMax", fpar_CurvMax, 42, 111, 0x40c, L"84190673-CCDB-4f28-9763-FC7361BB731E", -1, -1},
    {L"CurvMaxVX", L"CurvMaxVX", fpar_CurvMaxVX, 42, 112, 0x40c, L"79BF3736-098F-4f8d-9696-93D4298C1902", -1, -1},
    {L"CurvMaxVY", L"CurvMaxVY", fpar_CurvMaxVY, 42, 113, 0x40c, L"A6626CE7-D159-44d0-9EF0-38E343892FD2", -1, -1},
    {L"CurvMaxVZ", L"CurvMaxVZ", fpar_CurvMaxVZ, 42, 114, 0x40c, L"C2204F0E-2906-40e9-BD95-0B6C13B87B56", -1, -1},
    {L"ue", L"ue", fpar_ue, 19, 66, 0xc0c, L"BC929939-8344-4ee9-B981-6A97FFA51813", 67, 267},
    {L"teta", L"teta", fpar_teta, 42, 67, 0xc0c, L"DAE6BBA0-A487-46fb-B2D6-70F26A97658B", 68, 268},
    {L"pTau", L"pTau", fpar_pTau, 14, 68, 0xc0c, L"3379B0ED-932B-441e-B20D-43D85647B070", 69, 269},
    {L"pq", L"pq", fpar_pq, 18, 69, 0xc0c, L"6EF7F240-8D67-4fb4-A071-D9B2798A376E", 70, 270},
    {L"delta", L"delta", fpar_delta, 10, 70, 0xc0c, L"CBDBA2A6-2AC8-4c7f-BBBB-F800FD7B50E7", 71, 271},
    {L"delta_T", L"delta_T", fpar_delta_T, 10, 71, 0xc0c, L"989029CE-877F-47b6-9C63-DBCDB988034F", 72, 272},
    {L"rdelta", L"rdelta", fpar_rdelta, 42, 72, 0xc0c, L"6F8B909E-C54F-4d78-9C85-676505FE970B", 73, 273},
    {L"rdelta_T", L"rdelta_T", fpar_rdelta_T, 42, 73, 0xc0c, L"4C1CA7A2-A3AF-48a1-8E95-5FF20E6DE48E", 74, 274},
    {L"Sigma", L"Sigma", fpar_Sigma, 42, 108, 0xc0c, L"51134596-12EB-4d0b-8FE4-FB377AB3B054", -1, -1},
    {L"Sigma_T", L"Sigma_T", fpar_Sigma_T, 42, 109, 0xc0c, L"F99343BB-1821-45c7-BB58-E376A303FD6B", -1, -1},
    {L"Sigma_FE", L"Sigma_FE", fpar_Sigma_FE, 42, 115, 0xc0c, L"8434A7BD-B965-414a-9A70-1035DC6EF6C6", -1, -1},
    {L"q_dis", L"q_dis", fpar_q_dis, 18, 134, 0xc0c, L"B2D46879-8947-4f47-ADEA-5CE4CB2363C7", -1, -1},
    {L"Tw", L"Tw", fpar_Tw, 20, 135, 0xc0c, L"EE711E5A-B090-4833-8F6E-11A6E57877F1", -1, -1},
    {L"Tw_arr", L"Tw_arr", fpar_Tw_arr, 20, 140, 0x40a, L"98D76B3E-9A82-4622-96F1-BF9BB728E0BD", -1, -1},
    {L"Fluid Temperature", L"T f", fpar_T, 20, 74, 0x105, L"10D4FAE8-644D-4066-B057-01CB07D22173", 75, 275},
    {L"Solid Temperature", L"T s", fpar_Ts, 20, 75, 0x3, L"FCD5C2E4-1ECA-47a3-BC2C-E56DF50A118B", 76, 276},
    {L"Stagnation Temperature", L"T0", fpar_T0, 20, 79, 0x20014, L"5D8BEE36-AE94-45c9-B42A-4BE225278C76", 80, 280},
    {L"Stagnation Density", L"Rho0", fpar_Rho0, 4, 80, 0x20014, L"7DDA1113-019E-42ed-BB41-38E4EABE4C12", 81, 281},
    {L"Enthalpy", L"Enth", fpar_Enth, 24, 91, 0x404, L"1D70FF5A-D3B0-4fbc-9251-D9919189BBC0", 92, 292},
    {L"TotalEnthalpy", L"TotEnth", fpar_TotEnth, 24, 92, 0x404, L"2C541612-DB54-4128-848D-9794B0D337BD", 126, 326},
    {L"Specific Heat Ratio", L"Cp|Cv", fpar_CpCv, 42, 93, 0x414, L"C4C2727D-CFD6-4e1b-88A4-0E5AF6EA0CF8", 94, 294},
    {L"Mmix", L"Mmix", fpar_Mmix, 42, 98, 0x404, L"0ECA3FDE-94A4-4a67-AB67-014BC724740A", 99, 299},
    {L"dek X", L"d_X", fpar_dX, 10, 81, 0x31206, L"C84C0F98-7927-43aa-9411-56C7110C6326", 82, 282},
    {L"dek Y", L"d_Y", fpar_dY, 10, 82, 0x31206, L"D8074F1A-B4CD-4b39-A1AD-E759AB7DD434", 83, 283},
    {L"dek Z", L"d_Z", fpar_dZ, 10, 83, 0x31206, L"919EC35B-14DC-4915-85CE-32CEB63764A3", 84, 284},
    {L"cyl Phi", L"c_Phi", fpar_cPhi, 2, 84, 0x31206, L"044FA622-C283-4cbc-8C29-8A364CF09865", 85, 285},
    {L"cyl R", L"c_R", fpar_cR, 10, 85, 0x31206, L"A1A88E32-C92A-4d37-A001-D075F2FBF054", 86, 286},
    {L"cyl Z", L"c_Z", fpar_dZ, 10, 86, 0x31206, L"2D0AB33A-A579-4596-AAD7-34982FB5F5C7", 87, 287},
    {L"sph Phi", L"s_Phi", fpar_cPhi, 2, 87, 0x31206, L"815FE4FF-4A88-42b6-A988-D82D432E7AA0", 88, 288},
    {L"sph The", L"s_The", fpar_sThe, 2, 88, 0x31206, L"AFBDE040-FF73-4f54-8E4B-489F766183BB", 89, 289},
    {L"sph R", L"s_R", fpar_sR, 10, 89, 0x31206, L"38E90F24-0203-4ef5-B85E-DEA64F083C3D", 90, 290},
    {L"Sound speed", L"Sound", fpar_Sound, 19, 97, 0x20414, L"F889EFF7-4808-45f6-A04C-FBFE6298CB30", 98, 298},
    {L"Relative Velocity (M*)", L"SupV", fpar_SupV, 42, 104, 0x120014, L"074ECB43-9384-45b8-840A-4CE85B0894B7", 105, 305},
    {L"Normal Velocity", L"nVel", fpar_nVel, 19, 105, 0x320004, L"A2A1D1A3-4681-4fb0-88EA-52BF851A18C0", 106, 306},
    {L"Tangential Velocity", L"tVel", fpar_tVel, 19, 106, 0x320004, L"723E60D8-25C4-473c-845E-EED8B4664E0C", 107, 307},
    {L"Vorticity", L"Vort", fpar_zero, 47, 107, 0x4, L"530D8ED8-1584-4b64-B315-355E45A488E8", 108, 308},
    {L"Moisture content", L"Cond_MC", fpar_Cond_MC, 42, 121, 0x1000005, L"9C3E0287-8DB0-49e9-9D6D-9723337621FA", 123, 323},
    {L"Condensate mass fraction", L"Cond_MFR", fpar_Cond_MFR, 42, 119, 0x1000005, L"D7930068-D215-432a-8E76-3F8CBB8578DE", 121, 321},
    {L"Condensation Limits", L"Cond_Lim", fpar_Cond_Lim, 42, 120, 0x1000405, L"F3E0418D-10AB-4468-BBF5-408CE1818678", 122, 322},
    {L"Relative humidity", L"Rel hum", fpar_RelHum, 30, 128, 0x1000005, L"D222A046-7085-476c-BE08-DF5DD2CC540A", 129, 329},
    {L"Vapour mass fraction", L"Vap MFR", fpar_VapMFR, 42, 126, 0x4000005, L"28CB29D8-8F4D-40a6-83B2-FD161A404468", 127, 327},
    {L"Vapour volume fraction", L"Vap VFR", fpar_VapVFR, 42, 127, 0x4000005, L"314867B3-DDC5-4ff3-84B5-B7AF75930D40", 128, 328},
    {L"Vapour pressure", L"Vap P", fpar_VapP, 14, 133, 0x4000404, L"3C4E0966-8979-43df-A2F1-770F92D7D8DE", 133, 333},
    {nullptr, nullptr, nullptr, 42, -1, 0, nullptr, -1, -1},
};

// Vector forms of four quantities that are also in the scalar table, with the same slots and text
// ids but their own GUIDs. A slot alone therefore does not tell which row is meant: slot 5 is the
// speed with fpar_Vel there and the vector with fpar_VelVector here. The flags differ too, as in
// 0x120105 there against 0x120005 here, so a row cannot be copied across unchanged. The last row,
// with a null name, ends the table and must stay last.
const SFparDesc FparVectorTable[] = {
    {L"Velocity", L"Vel", fpar_VelVector, 19, 5, 0x120005, L"8A88FD9A-C36E-4151-864A-F5BC1C916074", 6, 206},
    {L"Velocity RRF", L"VelRRF", fpar_VelRRFVector, 19, 122, 0x1a0005, L"53F1CD27-DBA9-4ddb-B3BD-649EEA3F64A3", 116, 316},
    {L"Vorticity", L"Vort", fpar_zero, 47, 107, 0x5, L"630E2B5B-2BCB-4778-A99F-75D99AD7AC06", 108, 308},
    {L"Heat Flux", L"HFv", fpar_HFvVector, 18, 129, 0x203, L"97821FC0-5829-4c83-90F8-21A29B888042", 125, 325},
    {nullptr, nullptr, nullptr, 42, -1, 0, nullptr, -1, -1},
};

// Ten rows share one evaluator, so the slot is what sets the fractions apart. Fraction n has slot
// 26 + n, name text id slot + 1 and short text id slot + 201: fraction 4 has slot 30 and ids 31
// and 231. The slots must stay consecutive and in step with the names. There is no room for an
// eleventh row in this run, because slot 37 already belongs to the first volume fraction.
const SFparDesc FparMassFractionTable[] = {
    {L"Mass Fraction 1", L"Mf 1", fpar_MassFraction, 32, 27, 0x4005, L"748F5BE6-2CAD-4f46-9A2D-8AC6E7ECBB0D", 28, 228},
    {L"Mass Fraction 2", L"Mf 2", fpar_MassFraction, 32, 28, 0x4005, L"B8E2A25D-2D56-4d17-9B65-C92D1D0ED2D5", 29, 229},
    {L"Mass Fraction 3", L"Mf 3", fpar_MassFraction, 32, 29, 0x4005, L"EBBE6126-2F1D-4b3c-BFC6-DF9B6FC4C3AE", 30, 230},
    {L"Mass Fraction 4", L"Mf 4", fpar_MassFraction, 32, 30, 0x4005, L"F7D758B5-D407-466e-AC91-AF503BA91223", 31, 231},
    {L"Mass Fraction 5", L"Mf 5", fpar_MassFraction, 32, 31, 0x4005, L"4BC84513-ADBF-4a01-81D9-84E30754704C", 32, 232},
    {L"Mass Fraction 6", L"Mf 6", fpar_MassFraction, 32, 32, 0x4005, L"27D799CA-F0B1-4425-B517-52315206DE91", 33, 233},
    {L"Mass Fraction 7", L"Mf 7", fpar_MassFraction, 32, 33, 0x4005, L"8F3C925C-60D9-4245-973E-3E313B147B1E", 34, 234},
    {L"Mass Fraction 8", L"Mf 8", fpar_MassFraction, 32, 34, 0x4005, L"F6710E77-E798-449c-8C35-7BFE540E4F21", 35, 235},
    {L"Mass Fraction 9", L"Mf 9", fpar_MassFraction, 32, 35, 0x4005, L"A4B6F326-C3A7-48e1-B68F-C43B0D1BC374", 36, 236},
    {L"Mass Fraction 10", L"Mf 10", fpar_MassFraction, 32, 36, 0x4005, L"FFCA411F-2C6E-4a21-BF49-7C6EE5D1A17D", 37, 237},
    {nullptr, nullptr, nullptr, 0, -1, 0, nullptr, -1, -1},
};

// Laid out like the mass fractions, ten slots higher: fraction n has slot 36 + n, so fraction 4
// has slot 40 and text ids 41 and 241. The flags carry 0x8000 where the mass fractions carry
// 0x4000, which keeps the two families distinguishable although their unit kind, 32, is the same.
const SFparDesc FparVolumeFractionTable[] = {
    {L"Volume Fraction 1", L"Vf 1", fpar_VolumeFraction, 32, 37, 0x8005, L"8E08E4F3-99B4-441f-B82A-4CC7BC8270A8", 38, 238},
    {L"Volume Fraction 2", L"Vf 2", fpar_VolumeFraction, 32, 38, 0x8005, L"A45805C1-E5C5-4175-BAA8-A55C75E08D7D", 39, 239},
    {L"Volume Fraction 3", L"Vf 3", fpar_VolumeFraction, 32, 39, 0x8005, L"7BF93882-95C4-4485-8BF5-180887AEADD6", 40, 240},
    {L"Volume Fraction 4", L"Vf 4", fpar_VolumeFraction, 32, 40, 0x8005, L"0D3FD772-AE6A-465b-AFB0-4C541A6DE6E7", 41, 241},
    {L"Volume Fraction 5", L"Vf 5", fpar_VolumeFraction, 32, 41, 0x8005, L"63298FA3-A8EE-4e6b-B631-F3CCEE451A1A", 42, 242},
    {L"Volume Fraction 6", L"Vf 6", fpar_VolumeFraction, 32, 42, 0x8005, L"FA1FB279-4967-47c1-A276-DCF1D0E06BD4", 43, 243},
    {L"Volume Fraction 7", L"Vf 7", fpar_VolumeFraction, 32, 43, 0x8005, L"C664CF0A-7F42-4e81-A5FE-AC07DE465D4E", 44, 244},
    {L"Volume Fraction 8", L"Vf 8", fpar_VolumeFraction, 32, 44, 0x8005, L"B14F45AA-32E5-4356-85A9-C38D32FD63EE", 45, 245},
    {L"Volume Fraction 9", L"Vf 9", fpar_VolumeFraction, 32, 45, 0x8005, L"C96105AE-0B33-4f5b-A451-C21E30ED2C7A", 46, 246},
    {L"Volume Fraction 10", L"Vf 10", fpar_VolumeFraction, 32, 46, 0x8005, L"43C062D2-7A44-493d-B972-0721A18F3B99", 47, 247},
    {nullptr, nullptr, nullptr, 0, -1, 0, nullptr, -1, -1},
};

//                                      name       evaluator   switch zero
const SFparHistDesc FparHistoryTable[] = {
    {"dm/m",  hist_dm_m,  1, 0},
    {"Ispx1", hist_Ispx1, 1, 0},
    {"Ix0",   hist_Ix0,   1, 0},
    {"m0",    hist_m0,    0, 0},
    {"m1",    hist_m1,    0, 0},
    {"Ix1",   hist_Ix1,   1, 0},
    {"Iy1",   hist_Iy1,   1, 0},
    {"Iz1",   hist_Iz1,   1, 0},
    {nullptr, nullptr,    0, 0},
};
// clang-format on

int32_t fpar_table_count(const SFparDesc* table) {
  // Counts rows up to the first null name, so the closing row is not included: 4 for the vector
  // table and 10 for each fraction table. A table without that row would be read past its end, and
  // a null name in the middle would hide the rows after it. Text ids cannot mark the end, since
  // real rows such as CurvMin have -1 there. CalcFparListMinMax stops on the closing row as well,
  // but by its slot of -1.
  int32_t n = 0;
  while (table[n].name != nullptr) ++n;
  return n;
}

namespace {
// Fields of a history record.
constexpr int kHistRecord = 6;
// Field numbers count doubles from the start of a record. Fields 1 and 2 are not read by the
// functions below.
constexpr int kHistMass = 0;
// First of three neighbouring fields: the y and z values follow at 4 and 5, the last places in a
// record of six. Moving this constant up would make the z value come from the next record.
constexpr int kHistIx = 3;

// The records lie one after another in a flat array, so field 3 of record 2 is element 2 * 6 + 3 =
// 15. Nothing is checked here: the caller must pass a non-null array that holds the record asked
// for.
double hist_field(const double* records, int32_t index, int field) {
  // Widened before the multiplication, because an index above about 357 million times 6 no longer
  // fits in 32 bits.
  return records[static_cast<int64_t>(index) * kHistRecord + field];
}
}  // namespace

// Has the common history signature but uses none of its arguments. The result comes from the
// global MassBalance as it stands at the time of the call, so asking for an older pair of records
// does not give an older value.
double hist_dm_m(const double*, int32_t, int32_t) {
  // In this form the ratio is taken ready-made from the balance and the flows below are not looked
  // at.
  if (EnergyForm == 0) return MassBalance.relative;
  // The imbalance is related to inflow plus outflow, not to the inflow alone. With 2 in, 2 out and
  // an imbalance of -0.01 the result is 0.01 / 4 = 0.0025.
  const double total = MassBalance.total_in + MassBalance.total_out;
  // The sign is dropped, so a surplus and a deficit of the same size give the same value.
  const double dm = std::fabs(MassBalance.imbalance);
  // Without any flow there is nothing to divide by, and the absolute imbalance is returned; the
  // value is then a flow and not a ratio.
  return total > 0.0 ? dm / total : dm;
}

// Uses the second record only. With 2 in the mass field and 6 in field 3 the result is 3.
double hist_Ispx1(const double* records, int32_t, int32_t second) {
  const double m = hist_field(records, second, kHistMass);
  // Only an exact 0 is caught and gives 0; a tiny nonzero mass still divides and can give a very
  // large value. A negative mass is divided by as it is, so the sign of the result depends on both
  // fields.
  return m != 0.0 ? hist_field(records, second, kHistIx) / m : 0.0;
}

// The functions of the history table share one signature so that a row can hold any of them. This
// one and hist_m0 read the record at the first index; the other record readers use the second.
double hist_Ix0(const double* records, int32_t first, int32_t) { return hist_field(records, first, kHistIx); }
double hist_m0(const double* records, int32_t first, int32_t) { return hist_field(records, first, kHistMass); }
// Equals hist_m0 when both indices name the same record.
double hist_m1(const double* records, int32_t, int32_t second) { return hist_field(records, second, kHistMass); }
// The same field as hist_Ix0 at the other index, so the two together show the change between the
// records. It is also the numerator of hist_Ispx1.
double hist_Ix1(const double* records, int32_t, int32_t second) { return hist_field(records, second, kHistIx); }
// Field 4, found by its distance from the x field, so the three components must stay next to each
// other in the record.
double hist_Iy1(const double* records, int32_t, int32_t second) { return hist_field(records, second, kHistIx + 1); }
// Field 5, the last of its record: for record 1 it is element 11, and element 12 is already the
// mass of record 2.
double hist_Iz1(const double* records, int32_t, int32_t second) { return hist_field(records, second, kHistIx + 2); }
