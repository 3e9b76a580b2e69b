// window_fast: log of the response-time density of one boundary with
// st > 0 at one time t, w p = G(r2) - G(r1) as model_log_density forms it
// (r2 = t - lo, r1 = max(0, t - hi), w the window's width), by fixed rules
// and without the model's start rule; with its partial derivatives. For
// densities of a parameter set asked at a few times, where neither a
// table nor the adaptive integrals pay for themselves.
//
// The window splits at rl = max(r1, kLargeTime a^2). Before rl, G(rl) -
// G(r1) comes from the closed form of small_time_cdf (G(r1) left out where
// its bound, G from the lower end of the start range, is below kLeaveOut
// of G(rl); the difference must keep kKeep of G(rl)), its start rule on
// parts halved until each G meets kPartTol (and where the difference needs
// more, the share of G it needs). From rl on, the
// integral of g is taken by the 15-point Kronrod rule in u = sqrt(r)
// (integrand 2u g(u^2)), its worst panel bisected until the estimates
// (gk15_rule) sum to at most kTimeTol of the window's integral, and those
// of each derivative's integral to kSlopeTol of the larger of it and the
// integral; at most kMaxPieces panels. The panels' half-widths come from
// the decision times, which a narrow window keeps the digits of.
//
// g at those times: the large-time series (kStartTerms terms at most,
// fewer once k^2 times the k-th decay is below kTermTol) averaged over the
// start range by an n-point Gauss rule, n chosen once per call from the
// bound of the error of Gauss rules on functions analytic in the
// Bernstein ellipse E_rho (Trefethen, Approximation Theory and
// Approximation Practice, Thm 19.3):
//   |I - I_n| <= (64/15) M rho^(-2n)/(rho^2 - 1),  M = max |f| on E_rho.
// With the start z = c + h x, on E_rho (|Re x| <= (rho + 1/rho)/2 = al,
// |Im x| <= (rho - 1/rho)/2 = be) the drift factor exp((eta^2 z^2 - 2vz)/
// (2D)), D = 1 + eta^2 r, is at most exp(qc + (|eta^2 c - v| h al +
// eta^2 h^2 al^2/2)/D) and |sin(k pi z/a)| <= exp(k pi h be/a) (for the
// derivatives the decays carry k^2, bounding their series' factors k and
// k^2). Both fall with r, so the bound at rl holds for the window; n is
// the fewest points that keep it below kStartTol of the rule's mean there
// (kStartSlopeTol for the derivatives, whose pass takes the values' rule
// where that is enough), over a few rho (kMaxGauss points at most: a
// range nearly as wide as a, as where sz nears its limit 2 min(z, a - z)
// with z near a/2, takes about 20 at rl). The points' sines come from
// sin(theta/2), theta = pi z/a from the nearer boundary, by Reinsch's
// recurrence; the rules depend on a, the range and n alone, and are kept
// in keep between calls (trials with drifts of their own share them).
// Without a range (sz = 0) the rule is the centre alone, exact. The
// values alone are summed with the drift factor's dependence on r taken
// by a Taylor series (large_times), so that the start points separate
// from the times.
//
// The value is formed first, alone, then the derivatives in a pass of
// their own, so that the value is the same with or without them; that
// pass takes from the values' what is the same for both (the start rule,
// and on the first panel the decays and the drift factor's series).
// Returns 0, leaving *ld unset, where the value's rules do not meet their
// tolerances or a value is not finite (the caller then takes
// model_log_density), 2 where the derivatives' do not (the caller takes
// window_gradient), 1 otherwise. The derivatives as window_slopes forms
// them: Ter and st from g at the window's ends, d log p/dTer = (g1 -
// g2)/(w p), d log p/dst = (g2 + g1)/(2 w p) - 1/w, g1 = g(r1) where t >
// hi, else 0; g at an end before rl from small_time_cdf's density where
// it is formed there, else start_small_time. Where the start range
// reaches the boundary (zlo = 0), the starts at it pass at decision time
// 0, a mass that window_slopes adds to g's integrals; here it is in
// small_time_cdf's derivatives (G(r) from start 0 is 1 for r > 0), which
// the window from decision time 0 takes, and it cancels where the window
// starts past 0.

#include "ddmdist/ddmdist.h"

#include <cmath>

namespace velkor {
namespace dist {
namespace {

constexpr double kTimeTol = 1e-10;
constexpr double kSlopeTol = 1e-9;
constexpr double kStartTol = 1e-11;
// The derivatives' start rule: their bound (the decays carrying k^2)
// against the mean.
constexpr double kStartSlopeTol = 1e-11;
constexpr double kLogStartTol = -25.328436022934504;      // log(kStartTol)
constexpr double kLogStartSlopeTol = -25.328436022934504; // log(kStartSlopeTol)
constexpr double kTermTol = 1e-17;
constexpr double kNarrow = 0.01; // as start_log_density
constexpr double kKeep = 1e-6; // as model_log_density
constexpr double kLeaveOut = 1e-13; // G(r1) against G(rb), left out below
// The short part's start rule: its parts halved until their estimates are
// within these shares of the larger of G and the long part's integral (in
// the derivatives' pass, the window's; for a derivative, of the largest of
// it, G and that).
constexpr double kPartTol = kTimeTol / 2;
constexpr double kPartSlopeTol = kSlopeTol / 2;
constexpr double kLog64over15 = 1.4504407402749723; // log(64/15)
constexpr int kK = kStartTerms;
constexpr int kD = kStartSlopes; // derivatives a, v, z, eta, sz
constexpr int kMaxPieces = 6;
constexpr double kTaylorTol = 1e-13;
constexpr int kMaxTaylor = 12;
constexpr double kInverse[kMaxTaylor + 2] = {
    0,         1,         1.0 / 2,  1.0 / 3,  1.0 / 4,  1.0 / 5,  1.0 / 6,
    1.0 / 7,   1.0 / 8,   1.0 / 9,  1.0 / 10, 1.0 / 11, 1.0 / 12, 1.0 / 13};
constexpr int kMaxGauss = 32;
// Ellipses tried for the start rule's bound: rho, 2 log(rho) and
// log(rho^2 - 1).
constexpr int kRhos = 6;
constexpr double kRho[kRhos] = {2, 3, 4, 6, 10, 16};
constexpr double kLogRho2[kRhos] = {1.3862943611198906, 2.1972245773362196,
                                    2.772588722239781, 3.58351893845611,
                                    4.605170185988092, 5.545177444479562};
constexpr double kLogRhoSq1[kRhos] = {1.0986122886681098, 2.0794415416798357,
                                      2.70805020110221, 3.5553480614894135,
                                      4.59511985013459, 5.541263545158426};

// Gauss-Legendre rules of n = 1..kMaxGauss points on [-1, 1]: the
// non-negative nodes (descending) and their weights, rule n from
// kGaussFirst[n - 1], (n + 1)/2 of them.
inline constexpr int kGaussFirst[kMaxGauss + 1] = {0, 1, 2, 4, 6, 9, 12, 16,
                                                   20, 25, 30, 36, 42, 49, 56,
                                                   64, 72, 81, 90, 100, 110,
                                                   121, 132, 144, 156, 169,
                                                   182, 196, 210, 225, 240,
                                                   256, 272};
inline constexpr double kGaussX[272] = {
    0.0,
    0.577350269189625764507,
    0.77459666924148337701, 0.0,
    0.861136311594052575194, 0.339981043584856264792,
    0.906179845938663992757, 0.538469310105683091018, 0.0,
    0.932469514203152027832, 0.661209386466264513688, 0.23861918608319690863,
    0.949107912342758524486, 0.741531185599394439864, 0.405845151377397166917,
    0.0,
    0.960289856497536231661, 0.796666477413626739621, 0.52553240991632898583,
    0.18343464249564980495,
    0.968160239507626089865, 0.836031107326635794313, 0.613371432700590397339,
    0.324253423403808929042, 0.0,
    0.973906528517171720066, 0.865063366688984510704, 0.679409568299024406262,
    0.433395394129247190794, 0.148874338981631210881,
    0.978228658146056992775, 0.887062599768095299082, 0.730152005574049324077,
    0.519096129206811815926, 0.269543155952344972321, 0.0,
    0.981560634246719250712, 0.904117256370474856682, 0.769902674194304687059,
    0.587317954286617447312, 0.367831498998180193757, 0.125233408511468915478,
    0.984183054718588149473, 0.917598399222977965207, 0.801578090733309912794,
    0.642349339440340220644, 0.448492751036446852878, 0.230458315955134794066,
    0.0,
    0.986283808696812338842, 0.928434883663573517336, 0.827201315069764993190,
    0.687292904811685470148, 0.515248636358154091965, 0.319112368927889760436,
    0.108054948707343662066,
    0.987992518020485428490, 0.937273392400705904308, 0.848206583410427216201,
    0.724417731360170047416, 0.570972172608538847537, 0.394151347077563369897,
    0.201194093997434522301, 0.0,
    0.989400934991649932596, 0.944575023073232576078, 0.865631202387831743880,
    0.755404408355003033895, 0.617876244402643748447, 0.458016777657227386342,
    0.281603550779258913230, 0.0950125098376374401853,
    0.990575475314417335675, 0.950675521768767761223, 0.880239153726985902123,
    0.781514003896801406925, 0.657671159216690765850, 0.512690537086476967886,
    0.351231763453876315297, 0.178484181495847855851, 0.0,
    0.991565168420930946730, 0.955823949571397755181, 0.892602466497555739206,
    0.803704958972523115682, 0.691687043060353207875, 0.559770831073947534608,
    0.411751161462842646036, 0.251886225691505509589, 0.0847750130417353012423,
    0.992406843843584403189, 0.960208152134830030853, 0.903155903614817901643,
    0.822714656537142824979, 0.720966177335229378617, 0.600545304661681023470,
    0.464570741375960945717, 0.316564099963629831990, 0.160358645640225375868,
    0.0,
    0.993128599185094924786, 0.963971927277913791268, 0.912234428251325905868,
    0.839116971822218823395, 0.746331906460150792614, 0.636053680726515025453,
    0.510867001950827098004, 0.373706088715419560673, 0.227785851141645078080,
    0.0765265211334973337546,
    0.993752170620389500260, 0.967226838566306294317, 0.920099334150400828790,
    0.853363364583317283647, 0.768439963475677908616, 0.667138804197412319306,
    0.551618835887219807059, 0.424342120207438783574, 0.288021316802401096601,
    0.145561854160895090937, 0.0,
    0.994294585482399292073, 0.970060497835428727124, 0.926956772187174000521,
    0.865812577720300136536, 0.787816805979208162004, 0.694487263186682780051,
    0.587640403506911592959, 0.469355837986757026406, 0.341935820892084225158,
    0.207860426688221285479, 0.0697392733197222212138,
    0.994769334997552123524, 0.972542471218115231956, 0.932971086826016102349,
    0.876752358270441667378, 0.804888401618839892151, 0.718661363131950194462,
    0.619609875763646156385, 0.509501477846007549690, 0.390301038030290831421,
    0.264135680970344930534, 0.133256824298466110932, 0.0,
    0.995187219997021360180, 0.974728555971309498198, 0.938274552002732758524,
    0.886415527004401034213, 0.820001985973902921954, 0.740124191578554364244,
    0.648093651936975569252, 0.545421471388839535658, 0.433793507626045138487,
    0.315042679696163374387, 0.191118867473616309159, 0.0640568928626056260850,
    0.995556969790498097909, 0.976663921459517511498, 0.942974571228974339414,
    0.894991997878275368851, 0.833442628760834001421, 0.759259263037357630577,
    0.673566368473468364485, 0.577662930241222967724, 0.473002731445714960522,
    0.361172305809387837736, 0.243866883720988432045, 0.122864692610710396387,
    0.0,
    0.995885701145616929003, 0.978385445956470991101, 0.947159066661714250136,
    0.902637861984307074218, 0.845445942788498018798, 0.776385948820678856193,
    0.696427260419957264864, 0.606692293017618063232, 0.508440714824505717696,
    0.403051755123486306481, 0.292004839485956895143, 0.176858820356890183969,
    0.0592300934293132070937,
    0.996179262888988566939, 0.979923475961501222856, 0.950900557814705006852,
    0.909482320677491104301, 0.856207908018294490303, 0.791771639070508227144,
    0.717013473739423699295, 0.632907971946495140928, 0.540551564579456894900,
    0.441148251750026880586, 0.335993903638508899730, 0.226459365439536858857,
    0.113972585609529966933, 0.0,
    0.996442497573954449950, 0.981303165370872753695, 0.954259280628938197254,
    0.915633026392132073870, 0.865892522574395048942, 0.805641370917179171448,
    0.735610878013631772028, 0.656651094038864961220, 0.569720471811401719308,
    0.475874224955118261034, 0.376251516089078710221, 0.272061627635178077677,
    0.164569282133380771281, 0.0550792898840342704265,
    0.996679442260596586163, 0.982545505261413174871, 0.957285595778087725798,
    0.921180232953058785094, 0.874637804920102790418, 0.818185487615252444990,
    0.752462851734477133913, 0.678214537602686515156, 0.596281797138227820380,
    0.507592955124227642103, 0.413152888174008663891, 0.314031637867639934948,
    0.211352286166001074506, 0.106278230132679230171, 0.0,
    0.996893484074649540272, 0.983668123279747209970, 0.960021864968307512217,
    0.926200047429274325879, 0.882560535792052681543, 0.829565762382768397443,
    0.767777432104826194918, 0.697850494793315796932, 0.620526182989242861140,
    0.536624148142019899264, 0.447033769538089176781, 0.352704725530878113471,
    0.254636926167889846440, 0.153869913608583546964, 0.0514718425553176958330,
    0.997087481819477074056, 0.984685909665152484002, 0.962503925092949661789,
    0.930756997896648164957, 0.889760029948271043374, 0.839920320146267340087,
    0.781733148416624940406, 0.715776784586853283906, 0.642706722924260346184,
    0.563249161407149262721, 0.478193782044902480441, 0.388385901608232943061,
    0.294718069981701616618, 0.198121199335570628772, 0.0995553121523415203252,
    0.0,
    0.997263861849481563545, 0.985611511545268335400, 0.964762255587506430774,
    0.934906075937739689171, 0.896321155766052123965, 0.849367613732569970134,
    0.794483795967942406963, 0.732182118740289680387, 0.663044266930215200975,
    0.587715757240762329041, 0.506899908932229390024, 0.421351276130635345364,
    0.331868602282127649780, 0.239287362252137074545, 0.144471961582796493485,
    0.0483076656877383162348};
inline constexpr double kGaussW[272] = {
    2.0,
    1.0,
    0.555555555555555555562, 0.888888888888888888877,
    0.347854845137453857438, 0.652145154862546142698,
    0.236926885056189087705, 0.478628670499366468111, 0.568888888888888888883,
    0.171324492379170344907, 0.360761573048138607542, 0.467913934572691047389,
    0.129484966168869693409, 0.27970539148927666789, 0.381830050505118944826,
    0.417959183673469387749,
    0.101228536290376259222, 0.222381034453374470532, 0.313706645877887287284,
    0.362683783378361982949,
    0.0812743883615744118449, 0.180648160694857404059, 0.260610696402935462259,
    0.312347077040002840003, 0.330239355001259763154,
    0.0666713443086881376191, 0.149451349150580593082, 0.219086362515982043919,
    0.26926671930999635505, 0.295524224714752870079,
    0.0556685671161736666075, 0.125580369464904624603, 0.186290210927734251425,
    0.233193764591990480002, 0.262804544510246662257, 0.272925086777900630721,
    0.0471753363865118272121, 0.106939325995318430926, 0.160078328543346226244,
    0.203167426723065921729, 0.233492536538354808758, 0.249147045813402784992,
    0.0404840047653158795200, 0.0921214998377284479144, 0.138873510219787238464,
    0.178145980761945738280, 0.207816047536888502313, 0.226283180262897238412,
    0.232551553230873910195,
    0.0351194603317518630318, 0.0801580871597602098056, 0.121518570687903184689,
    0.157203167158193534570, 0.185538397477937813742, 0.205198463721295603966,
    0.215263853463157790196,
    0.0307532419961172683546, 0.0703660474881081247093, 0.107159220467171935012,
    0.139570677926154314448, 0.166269205816993933553, 0.186161000015562211027,
    0.198431485327111576456, 0.202578241925561272881,
    0.0271524594117540948518, 0.0622535239386478928628, 0.0951585116824927848099,
    0.124628971255533872052, 0.149595988816576732082, 0.169156519395002538189,
    0.182603415044923588867, 0.189450610455068496285,
    0.0241483028685479319601, 0.0554595293739872011294, 0.0850361483171791808835,
    0.111883847193403971095, 0.135136368468525473286, 0.154045761076810288081,
    0.168004102156450044510, 0.176562705366992646325, 0.179446470356206525458,
    0.0216160135264833103133, 0.0497145488949697964533, 0.0764257302548890565291,
    0.100942044106287165563, 0.122555206711478460185, 0.140642914670650651205,
    0.154684675126265244925, 0.164276483745832722986, 0.169142382963143591841,
    0.0194617882297264770363, 0.0448142267656996003328, 0.0690445427376412265807,
    0.0914900216224499994645, 0.111566645547333994716, 0.128753962539336227676,
    0.142606702173606611776, 0.152766042065859666779, 0.158968843393954347650,
    0.161054449848783695979,
    0.0176140071391521183119, 0.0406014298003869413310, 0.0626720483341090635695,
    0.0832767415767047487248, 0.101930119817240435037, 0.118194531961518417312,
    0.131688638449176626898, 0.142096109318382051329, 0.149172986472603746788,
    0.152753387130725850698,
    0.0160172282577743333242, 0.0369537897708524938000, 0.0571344254268572082836,
    0.0761001136283793020171, 0.0934444234560338615533, 0.108797299167148377663,
    0.121831416053728534195, 0.132268938633337461781, 0.139887394791073154722,
    0.144524403989970059064, 0.146081133649690427192,
    0.0146279952982722006850, 0.0337749015848141547933, 0.0522933351526832859403,
    0.0697964684245204880950, 0.0859416062170677274144, 0.100414144442880964932,
    0.112932296080539218393, 0.123252376810512424286, 0.131173504787062370733,
    0.136541498346015171353, 0.139251872855631993375,
    0.0134118594871417720813, 0.0309880058569794443107, 0.0480376717310846685716,
    0.0642324214085258521272, 0.0792814117767189549229, 0.0929157660600351474770,
    0.104892091464541410074, 0.114996640222411364942, 0.123049084306729530468,
    0.128905722188082149979, 0.132462039404696617372, 0.133654572186106175351,
    0.0123412297999871995468, 0.0285313886289336631813, 0.0442774388174198061686,
    0.0592985849154367807464, 0.0733464814110803057340, 0.0861901615319532759172,
    0.0976186521041138882699, 0.107444270115965634783, 0.115505668053725601353,
    0.121670472927803391204, 0.125837456346828296121, 0.127938195346752156974,
    0.0113937985010262879479, 0.0263549866150321372619, 0.0409391567013063126556,
    0.0549046959758351919259, 0.0680383338123569172072, 0.0801407003350010180132,
    0.0910282619829636498115, 0.100535949067050644202, 0.108519624474263653116,
    0.114858259145711648339, 0.119455763535784772228, 0.122242442990310041689,
    0.123176053726715451204,
    0.0105513726173430071557, 0.0244178510926319087896, 0.0379623832943627639503,
    0.0509758252971478119983, 0.0632740463295748355395, 0.0746841497656597458871,
    0.0850458943134852392104, 0.0942138003559141484637, 0.102059161094425423238,
    0.108471840528576590657, 0.113361816546319666549, 0.116660443485296582045,
    0.118321415279262276516,
    0.00979899605129436026115, 0.0226862315961806231960, 0.0352970537574197110226,
    0.0474494125206150627041, 0.0589835368598335991103, 0.0697488237662455929843,
    0.0796048677730577712631, 0.0884231585437569501943, 0.0960887273700285075657,
    0.102501637817745798671, 0.107578285788533187212, 0.111252488356845192672,
    0.113476346108965148620, 0.114220867378956989045,
    0.00912428259309451773882, 0.0211321125927712597515, 0.0329014277823043799776,
    0.0442729347590042278396, 0.0551073456757167454315, 0.0652729239669995957934,
    0.0746462142345687790239, 0.0831134172289012183904, 0.0905717443930328409422,
    0.0969306579979299158505, 0.102112967578060769814, 0.106055765922846417910,
    0.108711192258294135254, 0.110047013016475196282,
    0.00851690387874640965426, 0.0197320850561227059839, 0.0307404922020936226444,
    0.0414020625186828361048, 0.0515948269024979239126, 0.0612030906570791385421,
    0.0701179332550512785696, 0.0782383271357637838281, 0.0854722573661725275453,
    0.0917377571392587633480, 0.0969638340944086063019, 0.101091273759914966122,
    0.104073310077729373913, 0.105876155097320941407, 0.106479381718314244247,
    0.00796819249616660561547, 0.0184664683110909591423, 0.0287847078833233693497,
    0.0387991925696270495968, 0.0484026728305940529029, 0.0574931562176190664817,
    0.0659742298821804951281, 0.0737559747377052062682, 0.0807558952294202153547,
    0.0868997872010829798024, 0.0921225222377861287176, 0.0963687371746442596395,
    0.0995934205867952670628, 0.101762389748405504596, 0.102852652893558840341,
    0.00747083157924877585870, 0.0173186207903105824632, 0.0270090191849794218006,
    0.0364322739123854640244, 0.0454937075272011029023, 0.0541030824249168537117,
    0.0621747865610284269103, 0.0696285832354103661678, 0.0763903865987766164264,
    0.0823929917615892639038, 0.0875767406084778761262, 0.0918901138936414782154,
    0.0952902429123195128072, 0.0977433353863287250935, 0.0992250112266723078749,
    0.0997205447934264514275,
    0.00701861000947009660041, 0.0162743947309056706052, 0.0253920653092620594558,
    0.0342738629130214331027, 0.0428358980222266806569, 0.0509980592623761761962,
    0.0586840934785355471453, 0.0658222227763618468377, 0.0723457941088485062254,
    0.0781938957870703064717, 0.0833119242269467552222, 0.0876520930044038111428,
    0.0911738786957638847129, 0.0938443990808045656392, 0.0956387200792748594191,
    0.0965400885147278005668};

double node(int j) { return j < 7 ? -kXgk[j] : j > 7 ? kXgk[14 - j] : 0; }

// The start rule: points z_j = c + h x_j, the weights of the mean over the
// range (half those on [-1, 1]), sin(k pi z_j/a) and cos(k pi z_j/a) (in
// *R: a rule kept between calls, or own), and the terms and times it is
// used for.
struct Points {
  int n, K;   // points, terms of the series used
  double rl;  // the large-time series from here on
  double vrl; // the rule's mean at rl on the scale of its exponent
  const FastRule *R;
  FastRule own;
};
static_assert(kMaxGauss == kFastPoints && kK == kStartTerms,
              "FastRule holds the rules of window_fast");

// The n-point Gauss rule over the model's start range, its sines from
// sin(theta_j/2), theta_j = pi z_j/a taken from the nearer boundary
// (sin(k pi w) = (-1)^(k+1) sin(k pi (1 - w)), cos(k pi w) = (-1)^k
// cos(k pi (1 - w))), by Reinsch's recurrence: differences of sin(k theta)
// and cos(k theta) carried with lambda = -4 sin^2(theta/2), which keeps its
// digits at small theta. All kK terms are formed (the first K are the same
// for any number), so that the rule kept in keep, where it is there,
// serves any K; else it is formed into keep (or P->own without).
void rule_points(const Model &m, int n, int K, Points *P, FastRules *keep) {
  P->n = n;
  P->K = K;
  if (keep)
    for (int i = 0; i < keep->used; ++i) {
      const FastRule &q = keep->rule[i];
      if (q.n == n && q.a == m.a && q.zlo == m.zlo && q.zhi == m.zhi) {
        P->R = &q;
        return;
      }
    }
  FastRule *R = &P->own;
  if (keep) {
    R = &keep->rule[keep->next];
    keep->next = (keep->next + 1) % kFastRules;
    keep->used = keep->used < kFastRules ? keep->used + 1 : kFastRules;
  }
  const double c = 0.5 * (m.zlo + m.zhi), h = 0.5 * (m.zhi - m.zlo);
  R->a = m.a;
  R->zlo = m.zlo;
  R->zhi = m.zhi;
  R->n = n;
  R->lc = kLnPi - 2 * std::log(m.a);
  bool far[kMaxGauss];
  double lam[kMaxGauss], s[kMaxGauss], co[kMaxGauss], ds[kMaxGauss],
      dc[kMaxGauss];
  for (int j = 0; j < n; ++j) {
    const int i = kGaussFirst[n - 1] + (j < n / 2 ? j : n - 1 - j);
    const double x = j < n / 2 ? -kGaussX[i] : kGaussX[i];
    R->x[j] = x;
    R->z[j] = c + h * x;
    R->wt[j] = 0.5 * kGaussW[i];
    far[j] = 2 * R->z[j] > m.a;
    const double d = (far[j] ? m.a - R->z[j] : R->z[j]) / m.a;
    const double sh = std::sin(0.5 * kPi * d);
    lam[j] = -4 * sh * sh;
    s[j] = ds[j] = 2 * sh * std::sqrt(1 - sh * sh);
    co[j] = 1 + 0.5 * lam[j];
    dc[j] = 0.5 * lam[j];
  }
  for (int k = 0; k < kK; ++k) {
    // k + 1 is odd for even k: cos changes sign far, sin for odd k.
    for (int j = 0; j < n; ++j) {
      R->snT[j][k] = far[j] && k % 2 == 1 ? -s[j] : s[j];
      R->csT[j][k] = far[j] && k % 2 == 0 ? -co[j] : co[j];
    }
    for (int j = 0; j < n; ++j) {
      ds[j] += lam[j] * s[j];
      dc[j] += lam[j] * co[j];
      s[j] += ds[j];
      co[j] += dc[j];
    }
  }
  P->R = R;
}

// Decays relative to the first at decision time r, k exp(-(k^2 - 1) pi^2
// u/2), u = r/a^2, while k^2 times them is above kTermTol; returns their
// number.
int decays(double u, double *E) {
  const double q = std::exp(-kPi2 * u / 2), q2 = q * q;
  double Pk = 1, R3 = q * q2;
  int K = 1;
  E[0] = 1;
  for (int k = 2; k <= kK; ++k) {
    Pk *= R3; // q^(k^2 - 1)
    R3 *= q2;
    if (double(k) * k * Pk <= kTermTol)
      break;
    E[k - 1] = k * Pk;
    K = k;
  }
  return K;
}

// The fewest Gauss points whose error bound at decision time rl (rl/a^2
// >= kLargeTime) is below kStartTol of the mean there, the mean taken as
// twice the centre's value; the bound over the mean is then
// exp(*C - n *lr)/mean at the rho chosen, for the caller to confirm with
// the rule's own mean. With slopes the decays carry k^2. E: the K decays
// at rl. 0 where more than kMaxGauss points would be needed.
int bound_points(const Model &m, double rl, const double *E, int K,
                 bool slopes, double *C, double *lr) {
  const double a = m.a, v = m.v, eta2 = m.eta * m.eta;
  const double c = 0.5 * (m.zlo + m.zhi), h = 0.5 * (m.zhi - m.zlo);
  const double D = 1 + eta2 * rl;
  // sin(k th) by the recurrence s_(k+1) = 2 cos(th) s_k - s_(k-1): an
  // estimate, which the caller confirms.
  const bool far = 2 * c > a;
  const double th = kPi * (far ? a - c : c) / a, c2 = 2 * std::cos(th);
  double I = 0, s0 = 0, s1 = std::sin(th);
  for (int k = 0; k < K; ++k) {
    I += E[k] * (far && k % 2 == 1 ? -1 : 1) * s1;
    const double s2 = c2 * s1 - s0;
    s0 = s1;
    s1 = s2;
  }
  I *= 2;
  *C = INFINITY;
  *lr = 1;
  if (!(I > 0))
    return 0;
  const double slope = std::fabs(eta2 * c - v) * h, curve = eta2 * h * h / 2;
  const double lt = (slopes ? kLogStartSlopeTol : kLogStartTol) + std::log(I);
  int best = kMaxGauss + 1;
  for (int q = 0; q < kRhos; ++q) {
    const double rho = kRho[q];
    const double al = 0.5 * (rho + 1 / rho), be = 0.5 * (rho - 1 / rho);
    const double gk = std::exp(kPi * h * be / a);
    double S = 0, g = 1;
    for (int k = 0; k < K; ++k) {
      g *= gk;
      S += E[k] * (slopes ? double(k + 1) * (k + 1) : 1) * g;
    }
    const double Cr = kLog64over15 - kLogRhoSq1[q] +
                      (slope * al + curve * al * al) / D + std::log(S);
    const double l = kLogRho2[q];
    const int n = std::fmax(1.0, std::ceil((Cr - lt) / l));
    if (n < best || (n == best && Cr - n * l < *C - n * *lr)) {
      best = n;
      *C = Cr;
      *lr = l;
    }
  }
  return best <= kMaxGauss ? best : 0;
}

// The drift factor over a set of times as a Taylor series: at point j and
// time i, exp(dq_j y_i), dq_j = (eta^2 (z_j^2 - c^2) - 2v (z_j - c))/2,
// y_i = 1/D_i, is wt_j exp(dq_j y0) times the series of exp(dq_j (y_i -
// y0)) to the order M whose remainder is below kTaylorTol over the times
// (y0 the middle of their y); A[j][l] = wt_j exp(dq_j y0) dq_j^l/l!. False
// where M would exceed kMaxTaylor.
struct Drift {
  int M;
  double y0;
  double A[kMaxGauss][kMaxTaylor + 1];
};

bool drift_series(const Model &m, const Points &P, const double *r, int N,
                  Drift *F) {
  const double v = m.v, eta2 = m.eta * m.eta;
  const double c = 0.5 * (m.zlo + m.zhi);
  double ylo = INFINITY, yhi = -INFINITY;
  for (int i = 0; i < N; ++i) {
    const double y = 1 / (1 + eta2 * r[i]);
    ylo = y < ylo ? y : ylo;
    yhi = y > yhi ? y : yhi;
  }
  F->y0 = 0.5 * (ylo + yhi);
  double dq[kMaxGauss], qmax = 0;
  for (int j = 0; j < P.n; ++j) {
    const double zj = P.R->z[j];
    dq[j] = 0.5 * (eta2 * (zj * zj - c * c) - 2 * v * (zj - c));
    qmax = std::fabs(dq[j]) > qmax ? std::fabs(dq[j]) : qmax;
  }
  const double eps = qmax * 0.5 * (yhi - ylo);
  int M = 0;
  for (double term = eps; term > kTaylorTol; term *= eps / (M + 2))
    if (++M > kMaxTaylor)
      return false;
  F->M = M;
  for (int j = 0; j < P.n; ++j) {
    double A = P.R->wt[j] * (P.n == 1 ? 1 : std::exp(dq[j] * F->y0));
    for (int l = 0; l <= M; ++l) {
      F->A[j][l] = A;
      A *= dq[j] * kInverse[l + 1];
    }
  }
  return true;
}

// At decision time r (from P.rl on): g(r) = exp(*e) *val and, with d, the
// means of g times the derivatives of log g in a, v, z, eta, sz on the
// same scale; the drift factor from F where given (r among its times),
// the decays from Ek (Kk of them) where given (decays(r/a^2)).
void large_time(const Model &m, const Points &P, double r, double *e,
                double *val, double *d, const Drift *F = nullptr,
                const double *Ek = nullptr, int Kk = 0) {
  const double a = m.a, v = m.v, eta = m.eta, eta2 = eta * eta;
  const double u = r / (a * a), D = 1 + eta2 * r, iD = 1 / D;
  double Eu[kK];
  const int K = Ek ? Kk : decays(u, Eu);
  const double *E = Ek ? Ek : Eu;
  const double c = 0.5 * (m.zlo + m.zhi);
  const double qc = (eta2 * c * c - 2 * v * c) * 0.5 * iD;
  *e = qc - v * v * r * 0.5 * iD - kPi2 * u / 2 + P.R->lc;
  const int n = P.n;
  // The decays weighted for the derivatives in z (ew) and in u (eu).
  double ew[kK], eu[kK];
  if (d)
    for (int k = 0; k < K; ++k) {
      ew[k] = E[k] * (k + 1) * kPi;
      eu[k] = -E[k] * (double(k + 1) * (k + 1) - 1) * (kPi2 / 2);
    }
  const double sD = std::sqrt(iD), ia = 1 / a;
  const double ca = -2 * ia + kPi2 * u * ia, cu = -2 * u * ia;
  const double dy = F ? iD - F->y0 : 0;
  // The series at each point, and with d its derivatives' sums, two
  // points at a time (each summed over k in order).
  double Sj[kMaxGauss], Swj[kMaxGauss], Suj[kMaxGauss];
  for (int j = 0; j < n; j += 2) {
    const int i = j + 1 < n ? j + 1 : j;
    const double *s0 = P.R->snT[j], *s1 = P.R->snT[i];
    double S0 = 0, S1 = 0;
    if (!d) {
      for (int k = 0; k < K; ++k) {
        S0 += E[k] * s0[k];
        S1 += E[k] * s1[k];
      }
    } else {
      const double *c0 = P.R->csT[j], *c1 = P.R->csT[i];
      double W0 = 0, W1 = 0, U0 = 0, U1 = 0;
      for (int k = 0; k < K; ++k) {
        S0 += E[k] * s0[k];
        S1 += E[k] * s1[k];
        W0 += ew[k] * c0[k];
        W1 += ew[k] * c1[k];
        U0 += eu[k] * s0[k];
        U1 += eu[k] * s1[k];
      }
      Swj[j] = W0;
      Suj[j] = U0;
      Swj[i] = W1;
      Suj[i] = U1;
    }
    Sj[j] = S0;
    Sj[i] = S1;
  }
  // The means over the points of ef S, and with d of ef S times z, z^2,
  // x and x z, of ef Su, and of ef Sw times 1, z and x, from which the
  // derivatives are formed once.
  double acc = 0, Az = 0, Azz = 0, Ax = 0, Axz = 0, Au = 0, Bw = 0, Bz = 0,
         Bx = 0;
  for (int j = 0; j < n; ++j) {
    const double z = P.R->z[j];
    const double S = Sj[j];
    double ef;
    if (F) {
      ef = F->A[j][F->M];
      for (int l = F->M - 1; l >= 0; --l)
        ef = ef * dy + F->A[j][l];
      ef *= sD;
    } else
      ef = P.R->wt[j] * sD *
           (n == 1 ? 1 : std::exp((eta2 * z * z - 2 * v * z) * 0.5 * iD - qc));
    const double f = ef * S;
    acc += f;
    if (d) {
      const double x = P.R->x[j], fw = ef * Swj[j];
      Az += f * z;
      Azz += f * z * z;
      Ax += f * x;
      Axz += f * x * z;
      Au += ef * Suj[j];
      Bw += fw;
      Bz += fw * z;
      Bx += fw * x;
    }
  }
  *val = acc;
  if (d) {
    // d log g: in a, (ca S + cu Su - z Sw/a^2); in v, -(z + v r)/D; in
    // z, (eta^2 z - v) S/D + Sw/a; in eta, eta ((z^2 - r) - r (eta^2 z^2
    // - 2 v z - v^2 r)/D)/D; in sz, x/2 times that in z.
    d[kDa] = ca * acc + cu * Au - ia * ia * Bz;
    d[kDv] = -(Az + v * r * acc) * iD;
    d[kDz] = (eta2 * Az - v * acc) * iD + ia * Bw;
    d[kDeta] = eta * iD *
               ((1 - eta2 * r * iD) * Azz + 2 * v * r * iD * Az +
                (v * v * r * r * iD - r) * acc);
    d[kDsz] = 0.5 * ((eta2 * Axz - v * Ax) * iD + ia * Bx);
  }
}

// g(r_i) = exp(e_i) val_i at N decision times (all r_i/a^2 >=
// kLargeTime), the values alone. The drift factor at point j and time i,
// exp(dq_j y_i), dq_j = (eta^2 (z_j^2 - c^2) - 2v (z_j - c))/2, y_i =
// 1/D_i, is written as exp(dq_j y0) times the Taylor series of
// exp(dq_j (y_i - y0)) to the order M whose remainder is below kTaylorTol
// over the times (y0 the middle of their y), so that the mean over the
// points separates: val_i = D_i^(-1/2) sum over k and m of E_ik
// (y_i - y0)^m B_km, B_km = sum over j of wt_j exp(dq_j y0) dq_j^m/m!
// sin(k pi z_j/a). False where M would exceed kMaxTaylor (the caller then
// takes the times one by one).
//
// With nd, what the derivatives' pass over the same 15 times takes again:
// the decays at each time and the drift factor's series on this rule.
struct Nodes {
  bool set; // formed (by a rule of n points)
  int n;
  int K[15];
  double E[15][kK];
  Drift F;
};

bool large_times(const Model &m, const Points &P, const double *r, int N,
                 double *e, double *val, Nodes *nd = nullptr) {
  const double a = m.a, v = m.v, eta2 = m.eta * m.eta;
  const double c = 0.5 * (m.zlo + m.zhi);
  const int n = P.n;
  Drift Fl;
  Drift &F = nd ? nd->F : Fl;
  if (nd)
    nd->set = false;
  if (!drift_series(m, P, r, N, &F))
    return false;
  const int M = F.M;
  const double y0 = F.y0;
  double y[15];
  for (int i = 0; i < N; ++i)
    y[i] = 1 / (1 + eta2 * r[i]);
  // B[k][l], l = 0..M (each summed over the points in order), and for
  // each time the sum over k of E_ik times the polynomial in y_i - y0 of
  // each k (Horner's rule).
  const int K = P.K;
  double B[kK][kMaxTaylor + 1];
  for (int k = 0; k < K; ++k)
    for (int l = 0; l <= M; ++l) {
      double b = 0;
      for (int j = 0; j < n; ++j)
        b += F.A[j][l] * P.R->snT[j][k];
      B[k][l] = b;
    }
  for (int i = 0; i < N; ++i) {
    const double u = r[i] / (a * a), D = 1 / y[i];
    double El[kK];
    double *E = nd ? nd->E[i] : El;
    const int Ki = decays(u, E); // at most K
    if (nd)
      nd->K[i] = Ki;
    const double dy = y[i] - y0;
    double s = 0;
    for (int k = 0; k < Ki; ++k) {
      const double *b = B[k];
      double hk = b[M];
      for (int l = M - 1; l >= 0; --l)
        hk = hk * dy + b[l];
      s += E[k] * hk;
    }
    val[i] = s * std::sqrt(y[i]);
    e[i] = (eta2 * c * c - 2 * v * c) / (2 * D) - v * v * r[i] / (2 * D) -
           kPi2 * u / 2 + P.R->lc;
    if (!(val[i] > 0) || !std::isfinite(val[i]) || !std::isfinite(e[i]))
      return false;
  }
  if (nd) {
    nd->set = true;
    nd->n = n;
  }
  return true;
}

// g(r) = exp(*e) *val (any r > 0) and, with d, g times the derivatives of
// log g on the same scale: from the rule P from P.rl on, else in closed
// form. False where the closed form would cancel or a value is not
// finite.
bool node_g(const Model &m, const Points &P, double r, double *e,
            double *val, double *d, const Drift *F = nullptr,
            const double *Ek = nullptr, int Kk = 0) {
  if (P.n > 0 && r >= P.rl) {
    large_time(m, P, r, e, val, d, F, Ek, Kk);
    return *val > 0 && std::isfinite(*val) && std::isfinite(*e);
  }
  double dl[kTimeSlopes];
  if (!(m.sz > 0))
    *e = fpt_log_density(r, m.v, m.eta, m.a, m.z, d ? dl : nullptr);
  else if (m.zhi - m.zlo >
           kNarrow * std::sqrt(r * (1 + m.eta * m.eta * r)))
    *e = start_small_time(r, m, -INFINITY, d ? dl : nullptr);
  else
    return false;
  *val = 1;
  if (d)
    for (int i = 0; i < kD; ++i)
      d[i] = dl[i];
  return !std::isnan(*e);
}

// The integrals over [ua, ub] of h(u) = 2u g(u^2) and, with slopes, of h
// times the derivatives of log g, by the 15-point Kronrod rule, scaled
// by exp(-L) (L the largest exponent at its points), with their error
// estimates. With nd, the values' pass keeps there what the derivatives'
// pass over the same panel takes again.
struct Piece {
  double ra, rb, ua, ub, L, I, err;
  double Id[kD], errd[kD];
};

bool panel_rule(const Model &m, const Points &P, bool slopes, Piece *p,
                Nodes *nd = nullptr) {
  // The half-width from the decision times, which a narrow window keeps
  // the digits of: (ub - ua)/2 = (rb - ra)/(2 (ua + ub)).
  const double cu = 0.5 * (p->ua + p->ub);
  const double hu = 0.5 * (p->rb - p->ra) / (p->ua + p->ub);
  double e[15], val[15], dl[15][kD], r[15];
  for (int j = 0; j < 15; ++j) {
    const double uj = cu + hu * node(j);
    r[j] = uj * uj;
  }
  const bool batch = !slopes && r[0] >= P.rl &&
                     large_times(m, P, r, 15, e, val, nd);
  // With slopes, the drift factor by its Taylor series over the panel
  // (the values' where their rule is this one).
  const bool kept = slopes && nd && nd->set && r[0] >= P.rl;
  Drift dr;
  const Drift *Fd = kept && P.n > 1 && nd->n == P.n ? &nd->F : nullptr;
  if (!Fd && slopes && P.n > 1 && r[0] >= P.rl &&
      drift_series(m, P, r, 15, &dr))
    Fd = &dr;
  double L = -INFINITY;
  for (int j = 0; j < 15; ++j) {
    const double uj = cu + hu * node(j);
    if (!batch &&
        !node_g(m, P, r[j], &e[j], &val[j], slopes ? dl[j] : nullptr, Fd,
                kept ? nd->E[j] : nullptr, kept ? nd->K[j] : 0))
      return false;

    val[j] *= 2 * uj;
    if (slopes)
      for (int i = 0; i < kD; ++i)
        dl[j][i] *= 2 * uj;
    L = e[j] > L ? e[j] : L;
  }
  if (!std::isfinite(L))
    return false;
  double H[15], F[kD][15];
  for (int j = 0; j < 15; ++j) {
    const double sc = std::exp(e[j] - L);
    H[j] = sc * val[j];
    if (slopes)
      for (int i = 0; i < kD; ++i)
        F[i][j] = sc * dl[j][i];
  }
  p->L = L;
  p->I = hu * gk15_rule(H, &p->err);
  p->err *= hu;
  if (slopes)
    for (int i = 0; i < kD; ++i) {
      p->Id[i] = hu * gk15_rule(F[i], &p->errd[i]);
      p->errd[i] *= hu;
    }
  return p->I > 0 && std::isfinite(p->I);
}

// The sums over the panels, on the scale exp(L) of the largest, and the
// share of its tolerance that the worst panel's error takes (*worst the
// panel); at most 1 when the sums are accepted.
double panel_sums(const Piece *p, int n, bool slopes, double *L, double *I,
                  double *Id, int *worst) {
  *L = -INFINITY;
  for (int k = 0; k < n; ++k)
    *L = std::fmax(*L, p[k].L);
  double err = 0, errd[kD] = {0, 0, 0, 0, 0};
  *I = 0;
  for (int i = 0; i < kD; ++i)
    Id[i] = 0;
  double sc[kMaxPieces];
  for (int k = 0; k < n; ++k) {
    sc[k] = std::exp(p[k].L - *L);
    *I += sc[k] * p[k].I;
    err += sc[k] * p[k].err;
    for (int i = 0; i < kD && slopes; ++i) {
      Id[i] += sc[k] * p[k].Id[i];
      errd[i] += sc[k] * p[k].errd[i];
    }
  }
  double share = err / (kTimeTol * *I), most = -1;
  for (int i = 0; i < kD && slopes; ++i)
    share = std::fmax(share,
                      errd[i] / (kSlopeTol * std::fmax(std::fabs(Id[i]), *I)));
  *worst = 0;
  for (int k = 0; k < n; ++k) {
    double s = p[k].err * sc[k] / (kTimeTol * *I);
    for (int i = 0; i < kD && slopes; ++i)
      s = std::fmax(s, p[k].errd[i] * sc[k] /
                           (kSlopeTol * std::fmax(std::fabs(Id[i]), *I)));
    if (s > most) {
      most = s;
      *worst = k;
    }
  }
  return share;
}

// The short times [r1, rb] of a window, G(rb) - G(r1) on the scale
// exp(L), and their error estimates; with slopes also their derivatives
// and, where rb = r2 (last) and where G(r1) is formed, g at those ends (g2,
// g1 on the scales exp(lg2), exp(lg1); NaN otherwise).
struct Short {
  double L, G, E, dG[kD], dE[kD];
  double A, dA[kD]; // what the estimates are relative to, summed over the G
  double g2, lg2, g1, lg1;
};

bool short_part(const Model &m, double r1, double rb, bool last,
                bool slopes, Short *S, double tol, double lref, double dtol) {
  S->g2 = S->g1 = NAN;
  S->G = small_time_cdf(m, rb, kStartParts, tol, lref, &S->L, &S->E,
                        slopes ? S->dG : nullptr, S->dE,
                        slopes && last ? &S->g2 : nullptr, dtol);
  S->lg2 = S->L;
  if (!std::isfinite(S->G) || !std::isfinite(S->L))
    return false;
  S->A = std::fabs(S->G);
  for (int i = 0; i < kD && slopes; ++i)
    S->dA[i] = std::fmax(std::fabs(S->dG[i]), S->A);
  if (r1 > 0) {
    // G(r1) is at most the distribution function from the lower end of
    // the range (the nearer the boundary, the earlier the passage): where
    // that is negligible against G(rb), it is left out, and taken as its
    // error.
    Model lo = m;
    lo.z = lo.zhi = m.zlo;
    lo.sz = 0;
    double Lz, Ez;
    const double Fz = small_time_cdf(lo, r1, 1, tol, lref, &Lz, &Ez);
    if (!std::isfinite(Fz))
      return false;
    if (Fz * std::exp(Lz - S->L) <= kLeaveOut * S->G) {
      S->E += std::fmax(Fz, 0.0) * std::exp(Lz - S->L);
      return true;
    }
    double La, Ea, dGa[kD], dEa[kD];
    const double Ga = small_time_cdf(m, r1, kStartParts, tol, lref, &La, &Ea,
                                     slopes ? dGa : nullptr, dEa,
                                     slopes ? &S->g1 : nullptr, dtol);
    S->lg1 = La;
    if (!std::isfinite(Ga))
      return false;
    const double sc = std::isfinite(La) ? std::exp(La - S->L) : 0;
    // The difference must keep its digits (windows far shorter than the
    // decision times take the adaptive path).
    if (!(S->G - Ga * sc > kKeep * S->G))
      return false;
    S->G -= Ga * sc;
    S->E += Ea * sc;
    S->A += std::fabs(Ga) * sc;
    for (int i = 0; i < kD && slopes; ++i) {
      S->dG[i] -= dGa[i] * sc;
      S->dE[i] += dEa[i] * sc;
      S->dA[i] += std::fmax(std::fabs(dGa[i]), std::fabs(Ga)) * sc;
    }
  }
  return true;
}

// The long times [rl, r2]: the start rule bounded at rl (into *P; the
// rule already there where it has the points and terms the bound asks),
// then Kronrod panels in u, the worst bisected until the estimates are
// small enough; the integrals on the scale exp(*L). False where the bound
// needs more than kMaxGauss points or the panels do not converge.
bool long_part(const Model &m, double rl, double r2, bool slopes, Points *P,
               Nodes *nd, FastRules *keep, double *L, double *I, double *Id) {
  int n = 1;
  double E[kK];
  const int K = decays(rl / (m.a * m.a), E); // the most terms needed
  if (m.sz > 0) {
    double C, lr;
    n = bound_points(m, rl, E, K, slopes, &C, &lr);
    for (;; ++n) { // confirmed with the rule's own mean
      if (!n || n > kMaxGauss)
        return false;
      if (P->n != n || P->K != K || P->rl != rl) {
        rule_points(m, n, K, P, keep);
        double e;
        large_time(m, *P, rl, &e, &P->vrl, nullptr, nullptr, E, K);
        P->rl = rl;
      }
      const double val = P->vrl;
      if (C - n * lr - std::log(2 * val * std::sqrt(1 + m.eta * m.eta * rl)) <=
          (slopes ? kLogStartSlopeTol : kLogStartTol))
        break;
    }
  } else if (P->n != 1 || P->K != K)
    rule_points(m, 1, K, P, keep);
  P->rl = rl;
  Piece pan[kMaxPieces];
  pan[0].ra = rl;
  pan[0].rb = r2;
  pan[0].ua = std::sqrt(rl);
  pan[0].ub = std::sqrt(r2);
  if (!panel_rule(m, *P, slopes, &pan[0], nd))
    return false;
  int np = 1, worst;
  while (panel_sums(pan, np, slopes, L, I, Id, &worst) > 1) {
    if (np == kMaxPieces)
      return false;
    Piece &p = pan[worst], &q = pan[np++];
    const double mid = 0.5 * (p.ua + p.ub);
    q.ua = mid;
    q.ub = p.ub;
    q.ra = mid * mid;
    q.rb = p.rb;
    p.ub = mid;
    p.rb = q.ra;
    if (!panel_rule(m, *P, slopes, &p) || !panel_rule(m, *P, slopes, &q))
      return false;
  }
  return true;
}

// The window's integral of g, w p = exp(L) I, split at rl: the long
// times by long_part (the values alone), the short times by short_part
// (to kPartTol; where the difference G(rb) - G(r1) leaves that short of
// kTimeTol of the window, once more, each G to the share of itself that
// the window needs), with slopes its derivatives too, which leave its
// value as it is. False where the rules do not meet their tolerances.
struct Sums {
  double L, I;
  Short S;
  Points P; // the long part's start rule (P.n = 0 without one)
  Nodes N0; // what its first panel formed for the derivatives' pass
};

bool window_sums(const Model &m, double r1, double rl, double r2,
                 bool slopes, FastRules *keep, Sums *W) {
  double L = -INFINITY, I = 0, Id[kD];
  Points &P = W->P;
  P.n = 0;
  W->N0.set = false;
  if (rl < r2 &&
      !long_part(m, rl, r2, false, &P, &W->N0, keep, &L, &I, Id))
    return false;
  Short &S = W->S;
  S.L = -INFINITY;
  S.G = S.E = S.A = 0;
  S.g1 = S.g2 = NAN;
  S.lg1 = S.lg2 = 0;
  for (int i = 0; i < kD; ++i)
    S.dG[i] = S.dE[i] = S.dA[i] = 0;
  double lref = std::isfinite(L) ? L + std::log(I) : -INFINITY;
  double tol = kPartTol;
  for (int pass = 0;; ++pass) {
    if (r1 < rl && !short_part(m, r1, std::fmin(r2, rl), r2 <= rl, slopes,
                               &S, tol, lref, 0))
      return false;
    // Both parts on the scale of the larger.
    W->L = std::fmax(L, S.L);
    const double sl = std::isfinite(L) ? std::exp(L - W->L) : 0;
    const double ss = std::isfinite(S.L) ? std::exp(S.L - W->L) : 0;
    W->I = sl * I + ss * S.G;
    if (!(W->I > 0) || !std::isfinite(W->I))
      return false;
    if (ss * S.E <= kTimeTol * W->I)
      return true;
    if (pass == 1 || !(r1 < rl))
      return false;
    tol = std::fmin(tol, 0.5 * kTimeTol * W->I / (ss * S.A));
    lref = -INFINITY;
  }
}

// The integrals of g times the derivatives of log g over the window whose
// integral W has formed, on its scale (Id): the long times by long_part
// with slopes (on W's start rule where it meets their bound, else into
// W->P), the short times from W's short part where its
// derivatives meet kSlopeTol, else from the short part whose parts are
// halved for its derivatives too, to kPartSlopeTol and, where that leaves
// them short, once more, each to the share of itself that the window
// needs (into W).
bool slope_sums(const Model &m, double r1, double rl, double r2,
                FastRules *keep, Sums *W, double *Id) {
  double L = -INFINITY, I = 0, Il[kD] = {0, 0, 0, 0, 0};
  Points *P = &W->P;
  P->rl = rl;
  if (rl < r2 && !long_part(m, rl, r2, true, P, &W->N0, keep, &L, &I, Il))
    return false;
  const double sl = std::isfinite(L) ? std::exp(L - W->L) : 0;
  double lref = W->L + std::log(W->I); // the window's integral
  double dtol = kPartSlopeTol;
  for (int pass = 0;; ++pass) {
    const Short &S = W->S;
    const double ss = std::isfinite(S.L) ? std::exp(S.L - W->L) : 0;
    bool ok = true;
    double need = dtol; // the share of the G's that meets each tolerance
    for (int i = 0; i < kD; ++i) {
      Id[i] = sl * Il[i] + ss * S.dG[i];
      const double T = kSlopeTol * std::fmax(std::fabs(Id[i]), W->I);
      ok = ok && ss * S.dE[i] <= T;
      if (r1 < rl)
        need = std::fmin(need, 0.5 * T / (ss * S.dA[i]));
    }
    if (ok)
      return true;
    if (pass == 2 || !(r1 < rl))
      return false;
    if (pass == 1) {
      dtol = need;
      lref = -INFINITY;
    }
    if (!short_part(m, r1, std::fmin(r2, rl), r2 <= rl, true, &W->S,
                    kPartTol, lref, dtol))
      return false;
  }
}

} // namespace

int window_fast(const Model &m, double t, double *ld, double *grad,
                int *gflag, FastRules *keep) {
  const double r2 = t - m.lo;
  if (!(r2 > 0) || !std::isfinite(t) || !(m.st > 0))
    return 0;
  const double r1 = std::fmax(0.0, t - m.hi);
  const double w = r2 - (t - m.hi);
  // The window splits at rl = max(r1, kLargeTime a^2): the large-time
  // series from there on, the short times' distribution function before.
  // The value is formed alone, then the derivatives in a pass of their
  // own, so that it is the same with or without them.
  const double rl = std::fmax(r1, kLargeTime * m.a * m.a);
  // A range that reaches the boundary needs nothing of its own (above).
  const bool slopes = grad;
  Sums V;
  if (!window_sums(m, r1, rl, r2, slopes, keep, &V))
    return 0;
  const double lwp = V.L + std::log(V.I);
  *ld = lwp - std::log(w);
  if (!std::isfinite(*ld))
    return 0;
  if (!grad)
    return 1;
  double Id[kD];
  if (!slopes || !slope_sums(m, r1, rl, r2, keep, &V, Id))
    return 2;
  for (int i = 0; i < kD; ++i)
    grad[i] = Id[i] / V.I;
  // g at the window's ends over w p: from the short times' distribution
  // function where it gives it, else at the end itself.
  double lg[2] = {V.S.lg2, V.S.lg1}, g[2] = {V.S.g2, V.S.g1};
  const double rr[2] = {r2, r1};
  for (int k = 0; k < 2; ++k) {
    if (k == 1 && !(t > m.hi)) {
      g[k] = 0;
      continue;
    }
    double e, val;
    if (std::isnan(g[k])) {
      if (!node_g(m, V.P, rr[k], &e, &val, nullptr))
        return 2;
      lg[k] = e;
      g[k] = val;
    }
    g[k] = std::fmax(g[k], 0.0) * std::exp(lg[k] - lwp);
  }
  grad[kDTer] = g[1] - g[0];
  grad[kDst] = 0.5 * (g[0] + g[1]) - 1 / w;
  for (int i = 0; i < kModelSlopes; ++i)
    if (!std::isfinite(grad[i])) {
      *gflag |= kFlagAccuracy;
      grad[i] = NAN;
    }
  return 1;
}

} // namespace dist
} // namespace velkor
