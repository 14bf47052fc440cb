// The verbs of `tevlor` and the parsing of their arguments (see tevlor_args.h).
#include "host/cli/tevlor_args.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "common/flowpar/fpar_catalogue.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/prj_identity.h"
#include "platform/win/wtext.h"

namespace tevlor {

namespace {

// The two flags after the name are takesValue and repeatable, the fields that ParseArgs reads.
// This option takes the next word as its value and may be given once. It stands above kVerbs
// because the table copies it while it is being built, and objects of one source file are
// initialised in the order they are written.
const SOption kStopAfter{"--stop-after-ms", true, false};
// Several verbs share this entry, and PrintVerbHelp looks it up by its name to decide whether a
// verb needs the common --verbose text. A verb that lists the flag without describing it in its
// details gets that text added, so the name here and the word searched for there have to stay the
// same.
const SOption kVerbose{"--verbose", false, false};

// One text serves mesh, solve and run. It tells its own meaning of --verbose, and finding that
// word here is what keeps PrintVerbHelp from adding the results verbs' explanation below it.
const char kRunDetails[] =
    "  --stop-after-ms N  ask the run to stop after N milliseconds, 0 to 2147483647\n"
    "                     (each stage)\n"
    "  --verbose          show the whole log on the terminal; without it a terminal\n"
    "                     shows the progress, one row per analysis interval with\n"
    "                     the project's goals, the warnings and the errors\n"
    "  The whole log is kept beside the model: MODEL.cpt.stdout (mesh generation)\n"
    "  and MODEL.stdout (calculation). Ctrl-C asks the run to stop.\n";

// Each row gives name, operand, options, synopsis, summary and details. The synopsis is printed
// straight after the operand, so it begins with its own blank and brings the line breaks and
// indent of its further lines. A summary has no full stop, since PrintVerbHelp adds one, and the
// details end with a line break. ParseArgs accepts just the options listed in the row, so a new
// option needs its entry there as well as its help text. The operand's wording matters too:
// PrintVerbHelp compares it with "FILE".
const std::vector<SVerb> kVerbs = {
    {"info", "PROJECT_FOLDER", {}, "", "open the project and print its model and settings",
     "  Prints the model's bodies, faces, bounding box and computational domain,\n"
     "  the project's settings, conditions, sources and goals.\n"},
    {"mesh", "PROJECT_FOLDER", {kStopAfter, kVerbose}, " [--stop-after-ms N] [--verbose]",
     "generate the project's mesh", kRunDetails},
    {"solve", "PROJECT_FOLDER", {kStopAfter, kVerbose}, " [--stop-after-ms N] [--verbose]",
     "calculate the project on its mesh", kRunDetails},
    {"run", "PROJECT_FOLDER", {kStopAfter, kVerbose}, " [--stop-after-ms N] [--verbose]",
     "mesh, then calculate the project", kRunDetails},
    {"meshinfo", "FILE", {{"--json", false, false}}, " [--json]",
     "print the summary of a mesh or results file",
     "  Prints what the file is (mesh, starting state, results of iteration N),\n"
     "  its iteration and physical time, the grid, the cells by kind, the fluid\n"
     "  volume, the solids' volumes by body name and the mesh faces by kind\n"
     "  (fluid-solid, fluid-fluid, ...; the JSON form keys them by their short\n"
     "  codes fs, ff, ss, fe, se, bb, a_fluid, a_solid).\n"
     "  --json  print one JSON object\n"},
    {"params", "FILE", {{"--json", false, false}, kVerbose}, " [--json] [--verbose]",
     "list the flow parameters that a results file offers, with short names and units",
     "  Prints each flow parameter of the catalogue that the file's field holds:\n"
     "  its full name with its SI unit (\"Pressure [Pa]\"), its short name and\n"
     "  whether it is a scalar or a vector. --param of the other commands takes\n"
     "  either name in any case.\n"
     "  --json  print one JSON object: file, parameters [{name, short_name, unit,\n"
     "          kind}]\n"
     "  Exit code 1 when the file cannot be loaded.\n"},
    {"probe", "FILE",
     {{"--at", true, true}, {"--param", true, true}, {"--medium", true, false}, {"--tolerance", true, false},
      {"--wall", false, false}, {"--step-to", true, false}, {"--distance", false, false}, {"--json", false, false},
      kVerbose},
     " --at X,Y,Z [--at X,Y,Z ...] [--param NAME ...] [--medium auto|fluid|solid]\n"
     "                      [--tolerance T] [--wall] [--step-to X,Y,Z] [--distance] [--json] [--verbose]",
     "print what lies at points of a results file and flow parameters (SI) there",
     "  --at X,Y,Z      a point, in metres\n"
     "  --param NAME    a flow parameter, by its full or short name in any case\n"
     "                  (\"Velocity\", \"T\", \"Fluid Temperature\"; an unknown name\n"
     "                  is refused with the closest ones); Temperature is\n"
     "                  the fluid or the solid temperature by the medium\n"
     "  --medium M      take the values in the fluid or the solid; auto (the default)\n"
     "                  takes the media that lie at the point\n"
     "  --tolerance T   the distance, in metres, of which 0.5 % counts as on a\n"
     "                  body's surface, 0 or more (the domain's diagonal unless\n"
     "                  given)\n"
     "  --wall          the wall loads at the point (total pressure, fluid\n"
     "                  temperature, shear stress x y z, heat transfer coefficient,\n"
     "                  reference temperature) and the solid temperature\n"
     "  --step-to X,Y,Z one particle step from the point towards X,Y,Z: its code\n"
     "                  (-1 outside, 0 inside the cell, 1 left the cell, 2 hit a\n"
     "                  wall), end point and the gas there\n"
     "  --distance      the signed distance to the walls of the point's cell\n"
     "                  (negative inside a body) and the nearest wall point\n"
     "  --json          print one JSON object: per point the values and a unit\n"
     "                  beside each, what lies there (\"what\", bits: 1 fluid,\n"
     "                  2 solid, 4 fluid fraction, 128 on a surface; named in\n"
     "                  \"lies_in\") and the model faces around it (\"ref_faces\")\n"
     "  --verbose       add to each row what lies there (what=) and the model\n"
     "                  faces around it (ref_faces=), and show the results\n"
     "                  library's report of the load\n"
     "  The text form prints a header line naming each column with its SI unit,\n"
     "  then one row a point: x y z, the values, the medium.\n"
     "  The values are interpolated from the corner values of the point's cell,\n"
     "  also at a cell centre, which reads a blend of the cell and its\n"
     "  neighbours (beside a wall a few per cent from the cell's own value);\n"
     "  `cells --box` and `xyplot --cell-values` give the cells' own values.\n"
     "  When the file's folder holds the project, the model's walls are used.\n"
     "  A point that lies in no cell, or where a parameter is not defined, has\n"
     "  no value (\"none\", exit code 1). A file that the results library\n"
     "  cannot load is exit code 1 too (a missing file: 2).\n"},
    {"section", "FILE",
     {{"--plane", true, false}, {"--param", true, false}, {"--levels", true, false}, {"--range", true, false},
      {"--iso", true, false}, {"--iso-levels", true, false}, {"--box", true, false}, {"--cells", false, false},
      {"--mesh-lines", false, false}, {"--outlines", false, false}, {"--vectors", true, false},
      {"--color", true, false}, {"--json", false, false}, {"--walls", false, false}, {"--face", true, true},
      {"--adaptive", false, false}, {"--surface", false, false}, kVerbose},
     " (--plane x=V|y=V|z=V | --walls [--face ID ...]) [--param NAME] [--levels N] [--range MIN,MAX]\n"
     "                      [--iso NAME] [--iso-levels M] [--box XMIN,XMAX,YMIN,YMAX,ZMIN,ZMAX] [--cells]\n"
     "                      [--mesh-lines] [--outlines] [--json] [--verbose]\n"
     "  or: FILE --plane x=V|y=V|z=V --vectors S [--param NAME] [--color NAME] [--adaptive] [--surface]\n"
     "                      [--box ...] [--json] [--verbose]",
     "build a cut plot or surface plot of a results file and print its areas by colour band",
     "  --plane AXIS=V  the cut plane, in metres\n"
     "  --walls         a surface plot on all walls of the mesh (openings too);\n"
     "                  --face ID, repeated, only on those model faces, numbered\n"
     "                  as probe's ref_faces and info's model faces (a face no\n"
     "                  wall of the file lies on is refused). When the file's\n"
     "                  folder holds the project, each cell shows the\n"
     "                  model's walls it meets, else its flat mesh wall face\n"
     "  --param NAME    the fill parameter, by its full or short name in any case;\n"
     "                  without it the section's geometry only\n"
     "  --levels N      colour bands, 1 to 256 (10 unless given)\n"
     "  --range MIN,MAX the colour scale, MIN below MAX; unless given, the range on\n"
     "                  the section, found by a first build\n"
     "  --iso NAME      isolines of a parameter, --iso-levels M intervals, 1 to\n"
     "                  254 (10 unless given)\n"
     "  --box ...       clip the section to a box, each minimum not above its\n"
     "                  maximum (the domain unless given)\n"
     "  --cells         every cell in the colour of its own value\n"
     "  --mesh-lines    the lines where the plane crosses the cells' sides\n"
     "  --outlines      the section's edges on no cell side (where the plane\n"
     "                  meets the bodies or the box)\n"
     "  --json          print one JSON object: area, bands, uniform_area, found,\n"
     "                  mean (band midpoints weighted by area), iso, mesh_lines,\n"
     "                  portions, pieces\n"
     "  --vectors S     instead of the plot, the vectors of --param (Velocity\n"
     "                  unless given) at the points of a square grid of step S\n"
     "                  in metres (above 0), from the plane's point nearest the\n"
     "                  origin, along the next axis (x to y, y to z, z to x);\n"
     "                  --color NAME gives each its value; prints count, vectors (at,\n"
     "                  vector, length, value), max_length and the mean length\n"
     "  --adaptive      two or four vectors a step along each axis where the\n"
     "                  flow changes strongly between grid points\n"
     "  --surface       instead of the grid, one vector in each fluid cell the\n"
     "                  plane crosses, at the centre of the plane's piece there\n"
     "  Exit codes as for probe: 1 when the file cannot be loaded or the plot\n"
     "  cannot be built.\n"},
    {"cells", "FILE",
     {{"--kind", true, false}, {"--box", true, false}, {"--param", true, true}, {"--vorticity", false, false},
      {"--gradient", true, false}, {"--find", true, false}, {"--json", false, false}, kVerbose},
     " [--kind solid|fluid|mixed|special] [--box XMIN,XMAX,YMIN,YMAX,ZMIN,ZMAX]\n"
     "                      [--param NAME ...] [--vorticity] [--gradient NAME] [--find WHAT] [--json]\n"
     "                      [--verbose]",
     "list the cells of a results file, or inspect one cell",
     "  --kind KIND    solid, fluid, mixed (fluid and solid parts) or special (type\n"
     "                 code 2) cells only\n"
     "  --box BOX      cells whose centre lies in the box, in metres (each minimum\n"
     "                 not above its maximum)\n"
     "  --param NAME   a flow parameter: its minimum, maximum and volume-weighted\n"
     "                 mean over the cells listed\n"
     "  --vorticity    the same for the vorticity (the length of the curl of the\n"
     "                 velocity, 1/s) that the results library evaluates per cell\n"
     "  --gradient NAME\n"
     "                 the gradient of a parameter (per metre, x y z): its\n"
     "                 components' minimum, maximum and volume-weighted mean over\n"
     "                 the fluid cells listed that have enough neighbours\n"
     "  --find WHAT    one cell: at=X,Y,Z, key=K0,...,K23, index=N, wface=N, or\n"
     "                 min=NAME / max=NAME where a parameter is smallest or largest;\n"
     "                 an index or wall face the file does not hold is refused\n"
     "  --json         print one JSON object\n"
     "  Prints the number of cells and their total volume (m^3); with --find the\n"
     "  cell's record. No cell found: exit code 1.\n"},
    {"integrate", "PROJECT_FOLDER",
     {{"--results", true, false}, {"--table", true, false}, {"--box", true, false},
      {"--face", true, true}, {"--triangles", true, true}, {"--body", true, true}, {"--origin", true, false},
      {"--symmetry", false, false}, {"--study", true, false}, {"--json", false, false}, kVerbose},
     " [--results FILE] --table integrals|wall-loads|ssm|wall=NAME\n"
     "                      [--box XMIN,XMAX,YMIN,YMAX,ZMIN,ZMAX]\n"
     "                      | [--face X,Y,Z ...] [--triangles X,Y,Z ...] [--body NAME ...]\n"
     "                        [--origin X,Y,Z] [--symmetry] [--study STUDY.json] [--json]\n"
     "                      [--verbose]",
     "print the surface and volume parameters or a table of a results file",
     "  --results FILE  the results file (the newest .fld of the folder unless given)\n"
     "  --table TABLE   integrals: the integrals history; wall-loads: the area vector\n"
     "                  and force of every wall face with their sums; ssm: the SSM\n"
     "                  parameters; wall=NAME: a flow parameter at the wall faces\n"
     "  --box BOX       the wall faces inside the box only, in metres (each\n"
     "                  minimum not above its maximum)\n"
     "  --face X,Y,Z    the model face through the point (repeatable)\n"
     "  --triangles X,Y,Z  the model face through the point, handed over as a face\n"
     "                  the mesh does not know: by its triangles (repeatable)\n"
     "  --body NAME     the model body of that name (repeatable)\n"
     "  --origin X,Y,Z  the point torques are taken about (default the origin)\n"
     "  --symmetry      complete the values over the domain's symmetry planes\n"
     "  --study STUDY.json  load that particle study's results for the results file\n"
     "                  (calculated before by tevlor particles): its surface\n"
     "                  parameters and the particles crossing the faces given by\n"
     "                  triangles join the list\n"
     "  --json          print one JSON object\n"
     "  Without --table: every surface and volume parameter of the faces and\n"
     "  bodies (name, id, option, side, status, area (m^2 on faces, m^3 in\n"
     "  bodies), min, max, value with its SI unit, bulk and the vector of vector\n"
     "  items), then the symmetry factor and the analysis window; JSON gives\n"
     "  \"area_unit\" and \"unit\" beside them. Exit code 1 when they could not\n"
     "  be computed.\n"},
    {"picture", "FILE",
     {{"--line", false, false}, {"--from", true, false}, {"--to", true, false}, {"--along", true, false},
      {"--plane", true, false}, {"--param", true, false}, {"--samples", true, false}, {"--size", true, false},
      {"--preview", false, false}, {"--kind", true, false}, {"--fit", false, false}, {"--mesh", true, false},
      {"--cell-values", false, false}, {"--density", true, false}, {"--range", true, false},
      {"--colours", true, false}, {"--zoom", true, false}, {"--figure", false, false}, {"--view", true, false},
      {"--table", true, false}, {"--keep-raw", true, false}, {"-o", true, false}, kVerbose},
     " --line (--from X,Y,Z --to X,Y,Z | --along x|y|z --plane AXIS=V) --param NAME [--samples N]\n"
     "                      [--size WxH] [--table OUT.txt] [--keep-raw RAW.tif] -o OUT.tif [--verbose]\n"
     "  or: FILE (--plane AXIS=V | --figure [--view A0,A1,A2]) --param NAME\n"
     "                      [--kind contours|isolines|vectors] [--mesh none|over|only] [--colours N]\n"
     "                      [--range MIN,MAX] [--zoom I0:I1,J0:J1,K0:K1] [--size WxH] -o OUT.tif|OUT.bmp\n"
     "                      [--verbose]\n"
     "  or: PROJECT_FOLDER --preview --plane AXIS=V --param NAME [--kind ...] [--fit] [--mesh none|over]\n"
     "                      [--cell-values] [--density D] [--range MIN,MAX] [--size WxH] -o OUT.bmp [--verbose]",
     "draw a line plot, a section, figure or preview picture of a results file",
     "  --from, --to   the ends of the line, in metres; --samples N points after the\n"
     "                 first, 1 to 1000000 (100 unless given)\n"
     "  --along, --plane  the line along an axis of the zoom region, in the plane\n"
     "                 AXIS=V (another axis), at the middle of the third axis\n"
     "  --param NAME   a flow parameter, by its full or short name in any case\n"
     "  --size WxH     the picture in pixels, 200x130 to 32767x32767 (1000x1000\n"
     "                 unless given)\n"
     "  --table FILE   keep the table of the plotted values (a .txt file)\n"
     "  --keep-raw FILE  keep a copy of the uncompressed picture as the library\n"
     "                 drew it, before its LZW re-write (a .tif file; a developer's\n"
     "                 check)\n"
     "  -o FILE        the picture, a TIFF with LZW compression (.tif)\n"
     "  Without --line, the section picture on --plane AXIS=V (-o OUT.tif or\n"
     "  OUT.bmp): --kind contours, isolines or vectors; --mesh none, over or only;\n"
     "  --colours N (1 to 254); --zoom I0:I1,J0:J1,K0:K1 mesh-line indexes, each\n"
     "  first below its last and none beyond the mesh's last line (the whole\n"
     "  domain otherwise); the colours span --range MIN,MAX, MIN below MAX (the\n"
     "  field's range unless given). Without --size the picture is 1000 pixels\n"
     "  along the side its plot fills and as long as the plot needs along the\n"
     "  other.\n"
     "  With --figure, the bodies' surfaces seen under --view A0,A1,A2 (three\n"
     "  angles in degrees; 30,20,40 unless given), coloured by --param, with the\n"
     "  same -o, --kind contours or isolines, --colours, --range, --size and --zoom;\n"
     "  --mesh none, over (outlines over the colours) or only (outlines on a\n"
     "  flat fill). A zoom region without body surfaces gives a picture saying so.\n"
     "  With --preview, FILE is a project folder: the solver's preview picture of\n"
     "  its results on --plane AXIS=V as a BMP (-o OUT.bmp), --size 1x1 to\n"
     "  8192x8192: --kind as above; --fit sizes the picture to the section;\n"
     "  --mesh over draws the mesh lines; --cell-values colours each cell by its\n"
     "  own value; --density D (0 to 1) the arrows; --range MIN,MAX, MIN not\n"
     "  above MAX (the field's otherwise)\n"
     "  An option of another form is refused (\"--fit goes with --preview\").\n"
     "  Prints the number of rows of the table. Points in solids or outside the\n"
     "  mesh give no row; a line with no row draws no picture (exit code 1).\n"},
    {"isosurface", "FILE",
     {{"--param", true, false}, {"--level", true, true}, {"--box", true, false}, {"--colour-by", true, false},
      {"--bands", true, false}, {"--range", true, false}, {"--per-vertex", false, false}, {"--lines", true, false},
      {"--stl", true, false}, {"--json", false, false}, kVerbose},
     " --param NAME --level V [--level V ...] [--box XMIN,XMAX,YMIN,YMAX,ZMIN,ZMAX]\n"
     "                      [--colour-by NAME --bands N --range MIN,MAX [--per-vertex]] [--lines mesh|SPACING]\n"
     "                      [--stl OUT.stl] [--json] [--verbose]",
     "build the isosurfaces of a flow parameter of a results file",
     "  --param NAME    the flow parameter, by its full or short name in any case\n"
     "  --level V       a level, in SI; up to 16 of them, one surface each\n"
     "  --box BOX       search and clip to a box, in metres, each minimum not above\n"
     "                  its maximum (the domain unless given)\n"
     "  --colour-by NAME  colour the surfaces in --bands N bands (1 to 255) of a\n"
     "                  second parameter over --range MIN,MAX; --per-vertex takes its\n"
     "                  value at every point, without it one value per cell\n"
     "  --lines L       lines on the surfaces: mesh (along the base mesh's planes) or\n"
     "                  every L metres along each axis\n"
     "  --stl FILE      write every level's triangles as ASCII STL (.stl)\n"
     "  --json          print one JSON object: levels [{level, triangles, area, box,\n"
     "                  normal, bands [{band, area}], segments, segment_length}]\n"
     "  Per level: the triangle count, the area (m^2), the bounding box, the\n"
     "  area-weighted mean unit normal (towards higher values), the area per colour\n"
     "  band and the lines' segment count and length. Exit codes as for probe: 1\n"
     "  when the file cannot be loaded or the surfaces cannot be built.\n"},
    {"xyplot", "FILE",
     {{"--from", true, false}, {"--via", true, true}, {"--to", true, false}, {"--param", true, true},
      {"--cell-values", false, false}, {"--near-wall", false, false}, {"--simplify", true, false},
      {"--resample", true, false}, {"--all", false, false}, {"--model-size", true, false},
      {"--no-geometry", false, false}, {"--csv", false, false}, {"--json", false, false}, kVerbose},
     " --from X,Y,Z [--via X,Y,Z ...] --to X,Y,Z --param NAME [--param NAME ...]\n"
     "                      [--cell-values] [--near-wall] [--simplify A | --resample N | --all]\n"
     "                      [--model-size L] [--no-geometry] [--csv | --json] [--verbose]",
     "print flow parameters along a polyline through a results file (XY plot)",
     "  --from, --via, --to  the polyline's points, in metres; its abscissa (lx) is\n"
     "                  the length along it\n"
     "  --param NAME    a flow parameter, by its full or short name in any case\n"
     "  --cell-values   each sample takes its cell's own value (interpolated unless\n"
     "                  given)\n"
     "  --near-wall     correct the values near walls by the boundary-layer profile\n"
     "  --simplify A    drop the samples a straight line reproduces within\n"
     "                  10^(-2(A+1)) of the value range, A from 0 to 5 (0.5 unless\n"
     "                  given)\n"
     "  --resample N    N equally spaced samples instead, 2 to 1000000\n"
     "  --all           every sample, neither thinned nor resampled\n"
     "  --model-size L  the characteristic length, in metres (above 0), of which\n"
     "                  0.5 % counts as on a wall (the domain's diagonal unless\n"
     "                  given)\n"
     "  --no-geometry   do not use the model's walls\n"
     "  --csv           rows param,lx [m],x [m],y [m],z [m],value,break,unit (the\n"
     "                  value's SI unit, - for a pure number); --json one JSON\n"
     "                  object, a unit beside each parameter's name\n"
     "  A sample with break 1 has no values between it and the next one (a wall,\n"
     "  a solid, the outside). When the file's folder holds the project, the\n"
     "  model's walls are used. Exit codes as for probe: 1 when the file cannot\n"
     "  be loaded or the plot fails, 2 for an unknown parameter.\n"},
    {"trajectories", "FILE",
     {{"--from", true, true}, {"--from-face", true, false}, {"--count", true, false}, {"--param", true, true},
      {"--backward", false, false}, {"--both", false, false}, {"--no-thin", false, false},
      {"--max-length", true, false}, {"--max-time", true, false}, {"--max-steps", true, false},
      {"--particle", true, false}, {"--gravity", true, false}, {"--reflect", false, false},
      {"--threads", true, false}, {"-o", true, false}, {"--append", false, false}, {"--json", false, false},
      kVerbose},
     " (--from X,Y,Z [--from ...] | --from-face X,Y,Z --count N)\n"
     "                      [--param NAME ...] [--backward | --both] [--no-thin] [--max-length M]\n"
     "                      [--max-time S] [--max-steps N] [--particle DIAMETER,DENSITY]\n"
     "                      [--gravity GX,GY,GZ] [--reflect] [--threads N] [-o PATHS.txt [--append]] [--json]\n"
     "                      [--verbose]",
     "trace flow trajectories or particle paths through a results file",
     "  --from X,Y,Z    a start point, in metres\n"
     "  --from-face X,Y,Z --count N  N (1 to 1000000) start points spread by area\n"
     "                  over the model\n"
     "                  face through the point (the project must lie beside FILE),\n"
     "                  each moved into the fluid by 1 % of its cell's smallest side\n"
     "                  (a point still outside it drawn toward its triangle's centre)\n"
     "  --param NAME    a flow parameter recorded at every point (full or short name)\n"
     "  --backward      trace against the flow; --both: backward, then forward\n"
     "  --no-thin       keep every point (the points are thinned unless given)\n"
     "  --max-length M  stop at this length in metres (ten domain diagonals, rounded\n"
     "                  to one digit, unless given)\n"
     "  --max-time S    stop at this time in seconds (3600 unless given)\n"
     "  --max-steps N   stop after N steps, 1 to 1000000 (a million unless given)\n"
     "  --particle D,RHO  paths of particles of diameter D (m) and density RHO\n"
     "                  (kg/m3, specific heat 1000 J/(kg K)) starting with the gas\n"
     "  --gravity G     the particles' gravity (the calculation's unless given)\n"
     "  --reflect       particles bounce off walls instead of stopping there\n"
     "  --threads N     trace on N workers, 1 to 1024 (the processors plus one\n"
     "                  unless given)\n"
     "  -o PATHS.txt    write the flow-path file (text, .txt); --append adds to it\n"
     "  --json          print one JSON object: trajectories [{start, points, stop,\n"
     "                  time, length, end, wall_hits, steps}] and file\n"
     "  Prints one line per trajectory: points, stop code and its meaning, time,\n"
     "  length and end point. Exit code 1 when the file cannot be loaded, the\n"
     "  library refuses the request or the path file cannot be written; 2 for an\n"
     "  unknown parameter or a face the project lacks.\n"},
    {"particles", "FILE",
     {{"--study", true, false}, {"--threads", true, false}, {"--no-calculate", false, false},
      {"--export", true, false}, {"-o", true, false}, {"--json", false, false}, kVerbose},
     " --study STUDY.json [--threads N] [--no-calculate] [--export INJECTION -o PATHS.txt] [--json]\n"
     "                      [--verbose]",
     "run a particle study on a results file and print its injections' paths and wall totals",
     "  --study FILE    the study (examples/README.md tells its keys); faces and\n"
     "                  from_face need the project beside FILE\n"
     "  --threads N     trace on N workers, 1 to 1024 (the processors plus one\n"
     "                  unless given)\n"
     "  --no-calculate  only load the study's results file of an earlier run\n"
     "  --export NAME -o PATHS.txt  write the flow-path file (text, .txt) of the\n"
     "                  injection NAME with the study's particle values\n"
     "  --json          print one JSON object: file, injections [{name, particles,\n"
     "                  stops {code: count}, points, time {min, max}, length {min,\n"
     "                  max}, walls {erosion_mass, accumulated_mass, particle_hits}}]\n"
     "  Prints per injection its particles, stop codes, points, time and length\n"
     "  ranges and wall totals: the erosion and accumulation mass rates times each\n"
     "  wall face's area (kg/s) and the particles counted on the walls. The\n"
     "  results go to FILE's folder/particle_study. That file carries no\n"
     "  checksum: records that do not match their data, a value outside its\n"
     "  stored range and a bad segment flag are refused, but a damaged value\n"
     "  that stays within its range is read as it stands. Exit code 1 when FILE\n"
     "  cannot be loaded or the study cannot be calculated, loaded or exported;\n"
     "  2 for a bad study file.\n"},
    {"post", "PROJECT_FOLDER",
     {{"--results", true, false}, {"--config", true, false}, {"--view", true, false}, {"--orient", true, false},
      {"--do", true, true}, {"--script", true, false}, {"--export", true, false}, {"--save", false, false},
      {"--menus", false, false}, {"--json", false, false}},
     " [--config NAME] [--results FILE] [--view WxH] [--orient NAME] [--export FILE.bmp] [--do \"LINE\"]..."
     " [--script FILE] [--save] [--menus] [--json]",
     "start the post-processor in the stand-in host on the project's model and run script lines",
     "  Loads libQVPOST.so from the bin folder, starts it as the host starts an\n"
     "  add-in (InitUserDLL3), opens the model as a part document and runs the\n"
     "  lines in order, each followed by a pump of messages and timers and a\n"
     "  repaint; then shuts the module down (ExitUserDLL3) and unloads it.\n"
     "  --config NAME   activate this configuration of the project before the lines\n"
     "  --results FILE  the results file a bare Load line loads (else the latest)\n"
     "  --do \"LINE\"     a script line (repeatable); they run before --script's\n"
     "  --script FILE   script lines, one a line (blank lines and # comments skipped)\n"
     "  --save          write the post features to post/CONFIGURATION.qvpost at the end\n"
     "  --view WxH      the views draw, W x H pixels (1 to 8192 a side; 640x480\n"
     "                  when only --orient or --export is given)\n"
     "  --orient NAME   front, back, top, bottom, left, right or iso (front)\n"
     "  --export FILE   write the active view's last frame as a 24-bit BMP at the end\n"
     "  --menus         list the menus and callback strings the module added\n"
     "  --json          print one JSON object at the end (also on exit code 1)\n"
     "  Lines: an export of the module (a command asks its update export first\n"
     "  and is refused when that answers 0), Expect EXPORT N, Expect result N,\n"
     "  Doc METHOD [ARG ...], Config NAME, Open FOLDER, Close, Select TEXT,\n"
     "  Load [latest|goals|FILE], Unload, Info FILE (results of the active document),\n"
     "  Feature add KIND KEY [name=TEXT], Feature dup|remove KEY, Feature list,\n"
     "  Feature call KEY METHOD [ARG ...] (the feature's method through its\n"
     "  dispatch interface), Feature dump KEY (its stored fields as JSON),\n"
     "  Save, Reopen (the stored post features of the model),\n"
     "  View orient|size|zoom VALUE, Pick X Y, Repaint, Mesh N [off],\n"
     "  Mouse down|move|up|wheel X Y (the active view's picture).\n"
     "  Words are separated by blanks; a word, or the value after KEY=, in double\n"
     "  quotes may hold blanks; keywords are matched in any case.\n"
     "  Exit code 1 when InitUserDLL3 answers 0, a command is refused, an Expect\n"
     "  fails or a line cannot run; 2 for bad usage or a project that cannot be\n"
     "  opened.\n"},
};

// PrintHelp and PrintVerbHelp both end with this table, so a changed exit code has to be told here
// once, but also in those verbs' details that name their codes themselves.
const char kExitTable[] =
    "exit codes (every command):\n"
    "  0  done\n"
    "  1  the run failed or was stopped; a point without a value\n"
    "  2  bad usage, or input that cannot be read\n";

// Shared by the help on stdout and the refusal on stderr, which is why the stream is a parameter.
// Operand and synopsis have no blank between them in the format, because the synopsis brings its
// own and is empty for info.
void PrintUsageLine(const SVerb& verb, std::FILE* out) {
  std::fprintf(out, "usage: tevlor %s %s%s\n", verb.name, verb.operand, verb.synopsis);
}

// The whole word has to match, in the case of the table: a shortened "--par" or a joined
// "--param=T" is not found and ends in ParseArgs as an unknown option. The pointer leads into the
// verb's own option list and is good for as long as that verb is.
const SOption* FindOption(const SVerb& verb, const std::string& name) {
  for (const SOption& option : verb.options)
    if (name == option.name) return &option;
  // Null has two uses: ParseArgs turns it into a refusal, while PrintVerbHelp reads it as "this
  // verb has no --verbose", as with post.
  return nullptr;
}

}  // namespace

// The result points into kVerbs, which is constant and so does not move its rows; main can keep
// the pointer for the whole run. The comparison is exact, so "Probe" is not the verb probe.
const SVerb* FindVerb(const std::string& name) {
  for (const SVerb& verb : kVerbs)
    if (name == verb.name) return &verb;
  // Null is an ordinary answer here: main hands such a command line to NoVerb, which then looks
  // for --help, help and --version among the first words. Those words therefore must not become
  // names of verbs.
  return nullptr;
}

// The verbs are gone through twice, first with their full synopses and then as a table of
// summaries, both in the order of kVerbs.
void PrintHelp(std::FILE* out) {
  std::fputs("usage: tevlor COMMAND ARGUMENTS...\n       tevlor COMMAND --help\n"
             "       tevlor --help | --version\n\ncommands:\n", out);
  // A synopsis with several forms spreads over several lines here, since its line breaks and the
  // indent of the following lines are part of the text in the table.
  for (const SVerb& verb : kVerbs) std::fprintf(out, "  tevlor %s %s%s\n", verb.name, verb.operand, verb.synopsis);
  std::fputs("\n", out);
  int width = 0;  // the summaries start in one column after the longest name
  // With the present table the longest name is trajectories, 12 characters, so info is padded by 8
  // blanks. The cast is needed because the * in the format below takes an int, while strlen gives
  // a size_t.
  for (const SVerb& verb : kVerbs) width = std::max(width, static_cast<int>(std::strlen(verb.name)));
  for (const SVerb& verb : kVerbs) std::fprintf(out, "  %-*s %s\n", width, verb.name, verb.summary);
  std::fprintf(out, "\n%s", kExitTable);
}

// The help is put together from the verb's row and from sentences that hold for groups of verbs,
// so that these are kept in one place: what the operand may be, and what --verbose does. main
// calls it after ParseArgs has set help, and NoVerb for "tevlor help VERB".
void PrintVerbHelp(const SVerb& verb, std::FILE* out) {
  PrintUsageLine(verb, out);
  std::fprintf(out, "%s.\n%s", verb.summary, verb.details);
  // The operand is a C string, so strcmp compares the text and not the addresses. A verb whose
  // operand has any other wording falls to the second sentence, the one about project folders; a
  // third kind of operand would need its own case here.
  if (std::strcmp(verb.operand, "FILE") == 0)
    std::fputs("  FILE may be a project folder: its newest results file (.fld) is read.\n", out);
  else
    std::fputs("  PROJECT_FOLDER may be a results file in the project's folder.\n", out);
  // The results verbs share one meaning of --verbose unless they tell theirs.
  if (FindOption(verb, kVerbose.name) != nullptr && std::strstr(verb.details, "--verbose") == nullptr)
    std::fputs("  --verbose  show the results library's report of the load (shown anyway\n"
               "             when the load fails)\n", out);
  // The empty line before the table is written here because the text above can end with the
  // details, the operand's sentence or the --verbose lines, and each of them closes with a single
  // line break.
  std::fprintf(out, "\n%s", kExitTable);
}

// The name and version texts go through to_utf8 before they reach the %s fields. The converted
// strings are temporaries that live until the end of the whole call, so their c_str pointers are
// still good while fprintf reads them.
void PrintVersion(std::FILE* out) {
  std::fprintf(out, "tevlor (%s%s)\nsolver %s\n", qv::to_utf8(PrjNameEx()).c_str(), qv::to_utf8(PrjSPVer()).c_str(),
               qv::to_utf8(SolverVersionNumber()).c_str());
}

// An empty result does not tell why: the option may be absent, may be a flag without a value, or
// may have been given an empty word. The Read functions below therefore ask Has first. For a
// repeatable option this gives the last value; ReadPoints goes to the options map to get them all.
std::string SArgs::Value(const std::string& option) const {
  const auto found = options.find(option);
  return found == options.end() || found->second.empty() ? std::string() : found->second.back();
}

// Fills out while it walks the words once, and stops at the first fault, so out may be partly
// filled when the result is false and error tells the reason. Options and the operand may come in
// any order. It expects a fresh SArgs: options or an operand left from an earlier call would count
// as given already.
bool ParseArgs(const SVerb& verb, int argc, char** argv, SArgs* out, std::string* error) {
  // Counting starts at 2 because word 0 is the program and word 1 is the verb that main has looked
  // up.
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    // Help ends the parsing with success although the operand may still be missing, so the caller
    // has to test help before it uses anything else. Faults in earlier words win: "probe --bad
    // --help" is refused for --bad. A --help that follows an option with a value is taken as that
    // value and does not come by here.
    if (arg == "--help" || arg == "-h") {
      out->help = true;
      return true;
    }
    // A lone "-" is too short to be an option and is taken as the operand. An operand that begins
    // with a dash is read as an option, so such a file has to be written with a folder in front,
    // as in ./-name.
    if (arg.size() > 1 && arg[0] == '-') {
      const SOption* option = FindOption(verb, arg);
      if (option == nullptr) {
        *error = "unknown option \"" + arg + "\"";
        return false;
      }
      // This test has to come before the map is indexed below, because the indexing creates the
      // entry, and then even the first use would look like a second one. Flags such as --json are
      // covered too: a second --json is refused.
      if (out->Has(arg) && !option->repeatable) {
        *error = arg + " is given twice";
        return false;
      }
      // For a flag, this empty list under its name is the only trace left in args, which is why
      // the entry is made before the test for a value. For a repeatable option the same list
      // collects the values in the order they were given.
      std::vector<std::string>& values = out->options[arg];
      // The word after a flag is left alone, so in "--json results.fld" the file name goes through
      // the loop next and becomes the operand.
      if (!option->takesValue) continue;
      // An option at the end of the line has no word to take; without this test the step below
      // would go past the last argument.
      if (i + 1 >= argc) {
        *error = arg + " needs a value";
        return false;
      }
      // The next word is taken as it stands, even when it begins with a dash. That lets negative
      // numbers through, as in "--at -1,0,0", but it also means that in "--param --json" the value
      // is "--json" and the flag is not set. The increment keeps the loop from reading the value
      // again as a word of its own.
      values.push_back(argv[++i]);
    } else if (out->operand.empty()) {
      // An empty word lands here as well and leaves the operand empty, so a later word can still
      // fill it; if none does, the check after the loop refuses the line.
      out->operand = arg;
    } else {
      *error = "unexpected argument \"" + arg + "\" (the " + verb.operand + " is \"" + out->operand + "\")";
      // One operand is all a verb takes. The message names the one already held, which helps when
      // blanks in an unquoted path have split it into several words.
      return false;
    }
  }
  // The operand can be missing only after all words are read, since it may stand behind the
  // options.
  if (out->operand.empty()) {
    *error = std::string("no ") + verb.operand + " given";
    return false;
  }
  return true;
}

// Everything goes to stderr, so a program that reads a verb's answer from stdout does not find a
// refusal there. The exit code is returned, not acted on, so that main and the verbs can write
// "return UsageError(...)".
int UsageError(const SVerb& verb, const std::string& reason) {
  std::fprintf(stderr, "tevlor %s: %s\n", verb.name, reason.c_str());
  PrintUsageLine(verb, stderr);
  std::fprintf(stderr, "(tevlor %s --help tells more)\n", verb.name);
  return kExitUsage;
}

// ---- values of options ----

bool ParseNumber(const std::string& text, double* out) {
  // strtod would skip leading blanks and read hexadecimal forms.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])) ||
      text.find_first_of("xXpP") != std::string::npos)
    return false;
  // strtod marks in end where it stopped reading. It would be content with the "12" of "12mm";
  // comparing end with the end of the text is what refuses the rest.
  char* end = nullptr;
  *out = std::strtod(text.c_str(), &end);
  // The finite test turns away "inf" and "nan", which strtod reads, and also numbers too large for
  // a double, such as 1e999, which come back as infinity. By now out has been written, so a caller
  // that must keep its old value on failure parses into a variable of its own, as ReadReal and
  // ParseBox do.
  return end == text.c_str() + text.size() && std::isfinite(*out);
}

// Takes exactly n numbers separated by commas. The numbers before a bad one are already in out
// when it returns false, so callers pass a buffer they can give up.
bool ParseList(const std::string& text, size_t n, double* out) {
  size_t i = 0, from = 0;
  for (;;) {
    const size_t comma = text.find(',', from);
    // The count is tested before out[i] is touched, so a surplus number cannot be written behind
    // the array: "1,2,3,4" with n = 3 stops at the fourth with i = 3. An empty piece is refused by
    // ParseNumber, which covers "1,,3" and a comma at the end; for the latter, from equals the
    // length of the text, and substr then gives an empty string.
    if (i >= n || !ParseNumber(text.substr(from, comma == std::string::npos ? std::string::npos : comma - from), &out[i]))
      return false;
    ++i;
    // The last piece has been read, and too few numbers show here: "1,2" with n = 3 arrives with i
    // = 2 and is false.
    if (comma == std::string::npos) return i == n;
    from = comma + 1;
  }
}

// The three coordinates of an array lie side by side in memory, so ParseList can fill them through
// data(). All three are finite when the result is true.
bool ParsePoint(const std::string& text, std::array<double, 3>* p) { return ParseList(text, 3, p->data()); }

// Reads a decimal whole number between two limits, both included, and leaves out untouched when it
// refuses. Unlike strtoll, from_chars skips no leading blanks, does not depend on the locale and
// reports overflow as an error.
bool ParseWhole(const std::string& text, int64_t lowest, int64_t highest, int64_t* out) {
  // from_chars does not accept a plus sign, so one is stepped over by hand. The look at the second
  // character keeps "+-5" from being read as -5; "++5" fails by itself, because from_chars then
  // meets the second plus. A bare "+" is left as it is and fails as having no digits.
  const bool plus = text.size() > 1 && text[0] == '+' && text[1] != '-';
  const char* begin = text.c_str() + (plus ? 1 : 0);
  const char* end = text.c_str() + text.size();
  int64_t value = 0;
  const auto [stop, error] = std::from_chars(begin, end, value);
  // Three kinds of text are turned away: no digits or more than 64 bits hold (error), something
  // behind the digits (stop is before end, as with "12.0" or "5x"), and a number outside the
  // limits.
  if (error != std::errc() || stop != end || value < lowest || value > highest) return false;
  *out = value;
  return true;
}

// The six numbers come as pairs, minimum then maximum, for x, y and z. Equal ends pass, so a box
// may be flat along an axis. The numbers are read into a local array and copied after all tests,
// so a refused text leaves the caller's box as it was.
bool ParseBox(const std::string& text, double box[6]) {
  double b[6];
  if (!ParseList(text, 6, b) || !(b[0] <= b[1]) || !(b[2] <= b[3]) || !(b[4] <= b[5])) return false;
  std::copy(b, b + 6, box);
  return true;
}

// The axis comes out as 0, 1 or 2 for x, y or z: "Y=-0.25" gives axis 1 and value -0.25. On a
// refusal axis is unchanged, but value may have been overwritten by ParseNumber.
bool ParsePlane(const std::string& text, int* axis, double* value) {
  const size_t eq = text.find('=');
  // The equals sign has to be the second character, so that one letter stands before it. A text
  // without the sign fails as well, since npos is not 1 either.
  if (eq != 1) return false;
  // The cast to unsigned char is needed because tolower takes values of that range or EOF; a plain
  // char from a UTF-8 text can be negative.
  const char name = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  // x, y and z follow one another in the character set, which the range test and the subtraction
  // below both build on. The letter is tested first, so with a wrong one value is not touched.
  if (name < 'x' || name > 'z' || !ParseNumber(text.substr(2), value)) return false;
  *axis = name - 'x';
  return true;
}

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Gives the refusals of the Read functions one form. With limits 1 and 256, ReadWhole would say:
// --levels takes a whole number from 1 to 256, not "300". The text in takes is put in the middle
// of the sentence, so it has no capital and no full stop.
std::string Refusal(const char* option, const std::string& takes, const std::string& given) {
  return std::string(option) + " takes " + takes + ", not " + Quoted(given);
}

// Words the limits for a refusal. An infinite limit means that side is open and is left out of the
// text, which leaves four cases: both limits, a lower one, an upper one, or none.
std::string RealLimitsText(const SRealLimits& l) {
  // The longest text is the one with two limits: a number in %.9g form takes at most 16
  // characters, as in -1.23456789e-308, so with the words around them some 50 of the 96 are used.
  char text[96];
  const bool low = std::isfinite(l.lowest), high = std::isfinite(l.highest);
  if (low && high) std::snprintf(text, sizeof text, "a number from %.9g to %.9g", l.lowest, l.highest);
  else if (low) std::snprintf(text, sizeof text, l.aboveLowest ? "a number above %.9g" : "a number of %.9g or more", l.lowest);
  else if (high) std::snprintf(text, sizeof text, "a number of %.9g or less", l.highest);
  else std::snprintf(text, sizeof text, "a number");
  return text;
}

// The upper limit is included; the lower one is too unless aboveLowest is set, which is how "above
// 0" refuses 0 itself. Infinite limits need no case of their own, because every finite number
// passes them.
bool WithinReal(double v, const SRealLimits& l) {
  return (l.aboveLowest ? v > l.lowest : v >= l.lowest) && v <= l.highest;
}

}  // namespace

// An absent option is a success that leaves out alone, so the caller puts its default there before
// the call; the other Read functions follow the same rule. A false result comes with a reason,
// made to be handed to UsageError. Both limits have to lie within 32 bits, since the 64-bit value
// is narrowed after the test against them.
bool ReadWhole(const SArgs& args, const char* option, int64_t lowest, int64_t highest, int32_t* out,
               std::string* reason) {
  if (!args.Has(option)) return true;
  int64_t value = 0;
  // A value too long for 64 bits fails in ParseWhole and gets the same message as one that is just
  // outside the limits.
  if (!ParseWhole(args.Value(option), lowest, highest, &value)) {
    *reason = Refusal(option, "a whole number from " + std::to_string(lowest) + " to " + std::to_string(highest),
                      args.Value(option));
    return false;
  }
  *out = static_cast<int32_t>(value);
  return true;
}

// Follows ReadWhole's rule for an absent option. The number is read into a local variable, so a
// refused value leaves the caller's default in out.
bool ReadReal(const SArgs& args, const char* option, const SRealLimits& limits, double* out, std::string* reason) {
  if (!args.Has(option)) return true;
  double value = 0;
  // The order matters: WithinReal is asked about a number that ParseNumber has accepted, so it
  // does not meet infinity or NaN. With a lowest of 0 and aboveLowest set, the text "0" is refused
  // as not being "a number above 0".
  if (!ParseNumber(args.Value(option), &value) || !WithinReal(value, limits)) {
    *reason = Refusal(option, RealLimitsText(limits), args.Value(option));
    return false;
  }
  *out = value;
  return true;
}

// Reads every occurrence of a repeatable option, in the order of the command line, and adds the
// points behind those already in out. If one is bad, the points before it have been added, so out
// is not to be used after a false result.
bool ReadPoints(const SArgs& args, const char* option, std::vector<std::array<double, 3>>* out, std::string* reason) {
  const auto found = args.options.find(option);
  if (found == args.options.end()) return true;
  for (const std::string& text : found->second) {
    std::array<double, 3> p{};
    if (!ParsePoint(text, &p)) {
      *reason = Refusal(option, "a point X,Y,Z of three finite numbers", text);
      return false;
    }
    out->push_back(p);
  }
  return true;
}

// Goes through ReadPoints to share its checks and message, with a vector of its own so that the
// caller's point stays as it was on a refusal or when the option is absent.
bool ReadPoint(const SArgs& args, const char* option, std::array<double, 3>* out, std::string* reason) {
  std::vector<std::array<double, 3>> points;
  if (!ReadPoints(args, option, &points, reason)) return false;
  // Should a repeatable option be read this way, its last point counts, as with Value; the earlier
  // ones still have to be well formed.
  if (!points.empty()) *out = points.back();
  return true;
}

// The parse is tried just when the option is there, and an absent option leaves the caller's box,
// normally the default, in place. Since ParseBox copies at the end, a refused text does so too.
bool ReadBox(const SArgs& args, const char* option, double box[6], std::string* reason) {
  if (!args.Has(option) || ParseBox(args.Value(option), box)) return true;
  *reason = Refusal(option, "XMIN,XMAX,YMIN,YMAX,ZMIN,ZMAX, six finite numbers with each minimum not above its maximum",
                    args.Value(option));
  return false;
}

// An absent option leaves axis and value as they are, so a verb that needs a plane has to ask Has,
// or preset an axis it can recognise as not given. After a refusal value may have changed, as told
// at ParsePlane.
bool ReadPlane(const SArgs& args, const char* option, int* axis, double* value, std::string* reason) {
  if (!args.Has(option) || ParsePlane(args.Value(option), axis, value)) return true;
  *reason = Refusal(option, "x=V, y=V or z=V with a finite V", args.Value(option));
  return false;
}

// The caller chooses with equalAllowed whether MIN may equal MAX: a scale that is divided into
// bands by its width needs the two apart. The message changes its wording with the same flag, so
// the text and the test agree.
bool ReadRange(const SArgs& args, const char* option, bool equalAllowed, double range[2], std::string* reason) {
  if (!args.Has(option)) return true;
  double r[2];
  // With "5,5" the test passes when equal ends are allowed and fails otherwise; "5,4" fails in
  // both cases. The pair is held in r until then, so range keeps its old numbers on a refusal.
  if (!ParseList(args.Value(option), 2, r) || !(equalAllowed ? r[0] <= r[1] : r[0] < r[1])) {
    *reason = Refusal(option, std::string("MIN,MAX, two finite numbers with MIN ") + (equalAllowed ? "not above" : "below") +
                                  " MAX",
                      args.Value(option));
    return false;
  }
  range[0] = r[0];
  range[1] = r[1];
  return true;
}

// Width and height are tested each against its own limits, and both have to pass before either is
// stored. The limits are 64-bit in the test but the results are 32-bit, so the limits have to fit
// there.
bool ReadSize(const SArgs& args, const char* option, const SSizeLimits& limits, int32_t* width, int32_t* height,
              std::string* reason) {
  if (!args.Has(option)) return true;
  const std::string text = args.Value(option);
  // The first small x parts the text: "640x480" splits at 3 into "640" and "480". A capital X is
  // not found and is refused, and in "640x480x2" the second part is "480x2", which ParseWhole
  // turns away because of what follows the digits.
  const size_t x = text.find('x');
  int64_t w = 0, h = 0;
  if (x == std::string::npos || !ParseWhole(text.substr(0, x), limits.minWidth, limits.maxWidth, &w) ||
      !ParseWhole(text.substr(x + 1), limits.minHeight, limits.maxHeight, &h)) {
    *reason = Refusal(option,
                      "WIDTHxHEIGHT in pixels, from " + std::to_string(limits.minWidth) + "x" +
                          std::to_string(limits.minHeight) + " to " + std::to_string(limits.maxWidth) + "x" +
                          std::to_string(limits.maxHeight),
                      text);
    return false;
  }
  *width = static_cast<int32_t>(w);
  *height = static_cast<int32_t>(h);
  return true;
}

// Checks the form of an output path and copies it; nothing is opened or created here, so a folder
// that does not exist shows up later, when the file is written.
bool ReadOutput(const SArgs& args, const char* option, const std::vector<SFileKind>& kinds, std::string* path,
                std::string* reason) {
  if (!args.Has(option)) return true;
  const std::string text = args.Value(option);
  const std::filesystem::path given(text);
  const std::string extension = given.extension().string();
  // std::filesystem gives the extension with its dot, so the kinds have to be listed as ".tif" and
  // not "tif". The comparison heeds case: OUT.TIF does not match ".tif". A file called just ".tif"
  // has no extension by that library's rules and does not match either.
  for (const SFileKind& kind : kinds)
    if (extension == kind.extension && given.stem() != "") {
      *path = text;
      return true;
    }
  std::string names;
  for (size_t k = 0; k < kinds.size(); ++k) {
    // Puts commas between the kinds and "or" before the last: with three kinds, k = 1 gives ", "
    // and k = 2 gives " or ". With two kinds the first separator is already " or ".
    if (k > 0) names += k + 1 == kinds.size() ? " or " : ", ";
    names += std::string(kinds[k].name) + " (" + kinds[k].extension + ")";
  }
  *reason = Refusal(option, "a file of type " + names, text);
  return false;
}

// ---- names and ids ----

std::string UnknownParameter(const std::string& name) {
  // Each row is offered under its full name, whichever of its names is near.
  std::vector<std::string> names, full;
  // Both tables end with a row whose name is null, which is what stops the inner loop; a table
  // without that row would be read past its end.
  for (const SFparDesc* table : {FparScalarTable, FparVectorTable})
    for (const SFparDesc* row = table; row->name != nullptr; ++row) {
      // names and full are kept at equal length, entry by entry: full[i] is the full name of the
      // row that names[i] belongs to. A row with a short name adds two entries, both with the same
      // full name, so each push to one vector needs its partner in the other.
      names.push_back(qv::to_utf8(row->name));
      full.push_back(names.back());
      if (row->shortName != nullptr && row->shortName[0] != 0) {
        names.push_back(qv::to_utf8(row->shortName));
        full.push_back(full.back());
      }
    }
  // Two near names can belong to one parameter, its full and its short one, so the cut to three is
  // made in the loop below, after such pairs have become one. Asking for just three names here
  // could leave fewer than three parameters to offer.
  std::vector<std::string> nearest = ClosestNames(name, names, names.size());
  std::vector<std::string> offered;
  for (const std::string& n : nearest) {
    // The position of a name in names is its position in full. This holds as long as ClosestNames
    // hands back entries of the list it was given, unaltered; for another text find would return
    // the end, and the index would lie outside full.
    const std::string& f = full[size_t(std::find(names.begin(), names.end(), n) - names.begin())];
    // A full name that is already offered is passed over, which keeps the order of nearness and
    // drops the second name of the same parameter.
    if (std::find(offered.begin(), offered.end(), f) == offered.end()) offered.push_back(f);
    if (offered.size() == 3) break;
  }
  std::string text = "unknown parameter " + Quoted(name) + " (the closest names:";
  for (size_t k = 0; k < offered.size(); ++k) text += (k > 0 ? ", " : " ") + Quoted(offered[k]);
  return text + ")";
}

// Loads the file to learn which ids it holds, and unloads it again. The reader keeps its data in
// globals, so whatever is wanted has to be copied to out before they are freed, and the call does
// not belong between a caller's own load and its use of that data. When the file cannot be read,
// out is left as it was.
bool ReadFileIds(const std::string& path, SFileIds* out) {
  // The reader's log would mix with the verb's answer.
  mesh_set_log_sink([](const char*) {});
  const bool read = read_results_file(path) == 1;
  if (read) {
    int32_t leaves = 0;
    // The lambda captures nothing, so it can serve as a plain callback, and the counter travels
    // through the void pointer. The comma expression adds one for the leaf and then returns 1 to
    // the scan.
    scan_mesh([](BRICK*, void* count) { return ++*static_cast<int32_t*>(count), 1; }, &leaves, SCAN_LEAVES);
    out->cells = leaves;
    out->wallFaces = nFw_total;
    // A model face can appear in the lists of several entries. The set keeps it once and in
    // ascending order, which is the form that IdRanges needs.
    std::set<int32_t> faces;
    // The table may be absent, and so may the list of a single entry, hence the null tests in both
    // loop conditions; a file without such data gives an empty modelFaces.
    for (int32_t i = 0; RefFacesData.items != nullptr && i < RefFacesData.count; ++i) {
      const SRefFacesData& r = RefFacesData.items[i];
      // Negative entries are not taken as face ids and are left out.
      for (int32_t j = 0; r.ind != nullptr && j < r.n; ++j)
        if (r.ind[j] >= 0) faces.insert(r.ind[j]);
    }
    out->modelFaces.assign(faces.begin(), faces.end());
  }
  // Runs after a failed read as well, so that what the reader had set up before it gave up does
  // not stay behind. The silent log sink is still in place here and is taken away afterwards.
  free_solver_data();
  // The sink is set to null and not to the one in use before, so a caller with a sink of its own
  // has to install it again after this call.
  mesh_set_log_sink(nullptr);
  return read;
}

// Writes ids in short form for a message: 1, 2, 3, 7, 9, 10 becomes "1-3, 7, 9-10". The ids have
// to be ascending and without repeats, as ReadFileIds delivers them; a repeated id would break a
// run and be written again.
std::string IdRanges(const std::vector<int32_t>& ids) {
  std::string text;
  for (size_t i = 0; i < ids.size();) {
    // j moves on to the last id of the run that starts at i. For 1, 2, 3, 7 it goes from 0 to 2
    // and stops, because 7 is not 3 + 1.
    size_t j = i;
    while (j + 1 < ids.size() && ids[j + 1] == ids[j] + 1) ++j;
    text += (text.empty() ? "" : ", ") + std::to_string(ids[i]) + (j > i ? "-" + std::to_string(ids[j]) : "");
    // The next run starts behind this one. As j is at least i, each round moves forward and the
    // loop ends.
    i = j + 1;
  }
  // An empty list gives a word instead of an empty text, so that the sentence it is put into still
  // reads.
  return text.empty() ? "none" : text;
}

}  // namespace tevlor
