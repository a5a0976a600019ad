// Correctly rounded exp(x) for IEEE double.
//
// Evaluation scheme
//   x = N * ln2/128 + r,  N = 128 E + j,  |r| <= ln2/256 (about 2^-8.53),
//   exp(x) = 2^E * 2^(j/128) * exp(r).
//
// Fast path (|x| in [2^-60, 708]): 2^(j/128) = th + tl from a table, where th
// has only 26 significant bits, so that th + th*r_hh is exact for r_hh = r
// rounded to a multiple of 2^-26; exp(r) - 1 - r by a degree-6 Taylor
// polynomial in double.  The result is an exact double s plus a small double
// lo, with a proven absolute error bound kFastErr on the unscaled value
// (which lies in [0.99, 2.02]).  It is accepted only when both ends of the
// interval [s + lo - kFastErr, s + lo + kFastErr] round to the same double;
// about one argument in 10^4 fails that test.
//
// Accurate path (everything else): the same reduction carried out in 128-bit
// fixed point, a degree-12 Taylor polynomial and a 128-bit table, total
// relative error below 2^-124.9 (about 9 units of the 128-bit result).  The
// result is then rounded in integer arithmetic to the precision the result
// has (53 bits, or fewer in the subnormal range), so there is no double
// rounding.
//
// The fast path comes in two versions, chosen at run time: one with only
// additions and multiplications, and one using fma on CPUs that have it.
// Each version's rounding test proves its result correctly rounded, so both
// (and the accurate path) return the same bits.  The exactness arguments
// below need every operation rounded separately as written: compile with
// -ffp-contract=off and without -ffast-math.
#include "exp.h"

#include <atomic>
#include <bit>
#include <cstdint>
#include <limits>

#if defined(__FAST_MATH__)
#error "core/exp.cpp must not be compiled with -ffast-math"
#endif

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
#define CORE_EXP_X86 1
#endif

namespace {

using u64 = std::uint64_t;
using i64 = std::int64_t;
__extension__ using u128 = unsigned __int128;
__extension__ using i128 = __int128;

struct U128Words {
  u64 hi, lo;
};
constexpr u128 Join(U128Words w) { return (u128(w.hi) << 64) | w.lo; }

constexpr u64 Bits(double d) { return std::bit_cast<u64>(d); }
constexpr double FromBits(u64 u) { return std::bit_cast<double>(u); }

// ---------------------------------------------------------------------------
// Constants, printed by tools/gen_exp_tables.py from exact integer
// arithmetic.  C = ln2/128.
// ---------------------------------------------------------------------------
constexpr double kInvC = 0x1.71547652b82fep+7;  // 128/ln2
constexpr double kC1 = 0x1.62e42fefc0000p-8;  // ln2/128, 35 bits
constexpr double kC2 = -0x1.c610ca86c3899p-44;  // RN(ln2/128 - kC1)
constexpr int kDSign = -1;  // sign of ln2/128 - kC1
constexpr U128Words kDMag = {0x000e308654361c4cull, 0x67fc0d0950bf0cbdull};  // |ln2/128 - kC1| * 2^159, rounded
constexpr U128Words kCFix = {0xb17217f7d1cf79abull, 0xc9e3b39803f2f6afull};  // ln2/128 * 2^135, truncated
constexpr double kQ3 = 0x1.5555555555555p-3;  // RN(1/6)
constexpr double kQ4 = 0x1.5555555555555p-5;  // RN(1/24)
constexpr double kQ5 = 0x1.1111111111111p-7;  // RN(1/120)
constexpr double kQ6 = 0x1.6c16c16c16c17p-10;  // RN(1/720)
alignas(16) constexpr double kFastTable[256] = {
    0x1.0000000000000p+0, 0x0.0p+0,
    0x1.0163da8000000p+0, 0x1.fb33356d84a67p-28,
    0x1.02c9a40000000p+0, -0x1.887f9f1190835p-28,
    0x1.04315e8000000p+0, 0x1.b9fe12f5ce3e7p-30,
    0x1.059b0d0000000p+0, 0x1.8ac2ba1d73e2ap-27,
    0x1.0706b28000000p+0, 0x1.ddf6ddc6dc404p-28,
    0x1.0874518000000p+0, 0x1.d66f20230d7c9p-30,
    0x1.09e3ec8000000p+0, 0x1.6379c1a290f03p-27,
    0x1.0b55870000000p+0, -0x1.833b784eb3a37p-27,
    0x1.0cc9228000000p+0, 0x1.b923fba03db83p-27,
    0x1.0e3ec30000000p+0, 0x1.69e8d10103a17p-27,
    0x1.0fb66b0000000p+0, -0x1.2ce50dcdf6e22p-36,
    0x1.11301d0000000p+0, 0x1.25b50a4ebbf1bp-32,
    0x1.12abdc0000000p+0, 0x1.b0c72fee4aeb5p-30,
    0x1.1429ab0000000p+0, -0x1.56d2204cbefe7p-28,
    0x1.15a98c8000000p+0, 0x1.4b1ca24901aaep-29,
    0x1.172b840000000p+0, -0x1.c15742919041cp-27,
    0x1.18af938000000p+0, 0x1.191bd3777ee17p-29,
    0x1.1a35be8000000p+0, 0x1.b7e5ba9e5b4c8p-27,
    0x1.1bbe088000000p+0, -0x1.fdd19632a70c7p-27,
    0x1.1d48730000000p+0, 0x1.68b9aa7805b80p-28,
    0x1.1ed5020000000p+0, 0x1.7e6c8e5c40d00p-27,
    0x1.2063b88000000p+0, 0x1.8a3358ee3bac1p-30,
    0x1.21f4990000000p+0, 0x1.7ddc962552fd3p-28,
    0x1.2387a70000000p+0, -0x1.8a9dc7993e052p-28,
    0x1.251ce50000000p+0, -0x1.35670329f5521p-30,
    0x1.26b4568000000p+0, -0x1.0ec1916d42cc6p-27,
    0x1.284dfe0000000p+0, 0x1.f5638096cf15dp-28,
    0x1.29e9df8000000p+0, -0x1.70108f69ed175p-27,
    0x1.2b87fd0000000p+0, 0x1.b5b31ffbbd48dp-29,
    0x1.2d285a8000000p+0, -0x1.1bfcf4bff6e2bp-28,
    0x1.2ecafa8000000p+0, 0x1.3e2f5611ca0f4p-28,
    0x1.306fe08000000p+0, 0x1.18db8a96f46adp-27,
    0x1.3217100000000p+0, -0x1.d993e76563187p-27,
    0x1.33c08b0000000p+0, 0x1.320b7fa64e431p-27,
    0x1.356c560000000p+0, -0x1.b5803cdae772ep-30,
    0x1.371a738000000p+0, -0x1.8aac6ab1d7560p-29,
    0x1.38cae70000000p+0, -0x1.7d13cd3d2b1a8p-27,
    0x1.3a7db38000000p+0, -0x1.8d30048af21b7p-27,
    0x1.3c32dc0000000p+0, 0x1.89d47242000f9p-27,
    0x1.3dea650000000p+0, -0x1.f6e5eee525f6fp-27,
    0x1.3fa4508000000p+0, -0x1.a9bff22fa047fp-27,
    0x1.4160a20000000p+0, 0x1.f72e29f84325cp-28,
    0x1.431f5d8000000p+0, 0x1.50a896dc70444p-28,
    0x1.44e0860000000p+0, 0x1.8624b40c4dbd0p-30,
    0x1.46a41f0000000p+0, -0x1.717fd446d7686p-27,
    0x1.486a2b8000000p+0, -0x1.1f6197f61f2e2p-27,
    0x1.4a32af0000000p+0, 0x1.afa7bcce5b17ap-29,
    0x1.4bfdad8000000p+0, -0x1.64eaec715e343p-27,
    0x1.4dcb298000000p+0, 0x1.fddd0d63b36efp-28,
    0x1.4f9b278000000p+0, -0x1.62d35952cc275p-28,
    0x1.516daa0000000p+0, 0x1.67b320e0897a9p-27,
    0x1.5342b58000000p+0, -0x1.62b07e20f57c4p-28,
    0x1.551a4c8000000p+0, 0x1.2ec9076297631p-27,
    0x1.56f4738000000p+0, -0x1.4ad8259913500p-28,
    0x1.58d12d8000000p+0, -0x1.b41c016d6a1eap-27,
    0x1.5ab07e0000000p+0, -0x1.5bd5eb539b67fp-27,
    0x1.5c92688000000p+0, 0x1.2ca35b80e258ep-27,
    0x1.5e76f18000000p+0, -0x1.296f5bc8b20dap-27,
    0x1.605e1b8000000p+0, 0x1.76dc08b076f59p-28,
    0x1.6247eb0000000p+0, 0x1.d2ac258f87d03p-31,
    0x1.6434638000000p+0, -0x1.999e701c483c7p-27,
    0x1.6623880000000p+0, 0x1.2a91124893ecfp-27,
    0x1.68155d8000000p+0, -0x1.d9ab467bf1d47p-27,
    0x1.6a09e68000000p+0, -0x1.80c4336f74d05p-28,
    0x1.6c01278000000p+0, -0x1.7a12a08944ab3p-27,
    0x1.6dfb240000000p+0, -0x1.cd72e886ef8eap-27,
    0x1.6ff7df8000000p+0, 0x1.519483cf87e1bp-28,
    0x1.71f75e8000000p+0, 0x1.d8bee7ba46e1ep-29,
    0x1.73f9a48000000p+0, 0x1.4b02e77ab934ap-29,
    0x1.75feb58000000p+0, -0x1.bd98374091656p-28,
    0x1.7806950000000p+0, -0x1.0d1604f328fecp-31,
    0x1.7a11470000000p+0, 0x1.f580c36bea881p-27,
    0x1.7c1ed00000000p+0, 0x1.30c1327c49334p-28,
    0x1.7e2f338000000p+0, -0x1.30b19defa2fd4p-28,
    0x1.8042758000000p+0, -0x1.e0f2f724f90ccp-27,
    0x1.8258998000000p+0, 0x1.4cce128acf88bp-28,
    0x1.8471a48000000p+0, -0x1.dc385331ad094p-28,
    0x1.868d998000000p+0, 0x1.a2497640720edp-27,
    0x1.88ac7d8000000p+0, 0x1.8a669966530bdp-28,
    0x1.8ace540000000p+0, 0x1.15506dadd3e2bp-27,
    0x1.8cf3218000000p+0, -0x1.4abb7410d55e3p-28,
    0x1.8f1ae98000000p+0, 0x1.1577362b98274p-28,
    0x1.9145b08000000p+0, 0x1.c8ffe2c4530dap-27,
    0x1.93737b0000000p+0, 0x1.9b8bc9e8a0388p-29,
    0x1.95a44c8000000p+0, 0x1.e4290774da41bp-27,
    0x1.97d82a0000000p+0, -0x1.0d8d83a30b6f8p-31,
    0x1.9a0f170000000p+0, 0x1.940f737462137p-29,
    0x1.9c49180000000p+0, 0x1.51f8480e3e236p-27,
    0x1.9e86318000000p+0, 0x1.e323231824ca8p-28,
    0x1.a0c6678000000p+0, 0x1.aef2b2594d6d4p-27,
    0x1.a309bf0000000p+0, -0x1.dae966539f470p-27,
    0x1.a5503b0000000p+0, 0x1.1f12ae45a1225p-27,
    0x1.a799e10000000p+0, 0x1.9859ac3796fd9p-27,
    0x1.a9e6b58000000p+0, -0x1.4301205e0a6dep-27,
    0x1.ac36bc0000000p+0, -0x1.606431f9234cbp-31,
    0x1.ae89f98000000p+0, 0x1.5ad3ad5e8734dp-28,
    0x1.b0e0728000000p+0, 0x1.8db66590842adp-28,
    0x1.b33a2b8000000p+0, 0x1.3c57ebdaff43ap-30,
    0x1.b597290000000p+0, -0x1.0d536338e3bf7p-27,
    0x1.b7f76f0000000p+0, 0x1.7daf237553d84p-27,
    0x1.ba5b030000000p+0, 0x1.420c930819679p-29,
    0x1.bcc1e90000000p+0, 0x1.2f074891ee83dp-30,
    0x1.bf2c258000000p+0, 0x1.eb8f0442046b8p-27,
    0x1.c199be0000000p+0, -0x1.3d56b1eeef9a7p-27,
    0x1.c40ab60000000p+0, -0x1.7c2c975903ef8p-39,
    0x1.c67f130000000p+0, -0x1.a82eb4b5dec80p-28,
    0x1.c8f6d98000000p+0, -0x1.fc8c257729a1ep-27,
    0x1.cb720e0000000p+0, -0x1.8837cb757e1a1p-27,
    0x1.cdf0b58000000p+0, -0x1.511e031dd83b5p-27,
    0x1.d072d48000000p+0, 0x1.03c4bdc687918p-27,
    0x1.d2f8708000000p+0, 0x1.b13e315bc2473p-33,
    0x1.d5818e0000000p+0, -0x1.822dbc6d12fd3p-27,
    0x1.d80e318000000p+0, -0x1.367c68447b063p-28,
    0x1.da9e600000000p+0, 0x1.ed9942b84600dp-27,
    0x1.dd321f0000000p+0, 0x1.80da3025b4aefp-27,
    0x1.dfc9730000000p+0, 0x1.bdcdaf5cb4656p-27,
    0x1.e264618000000p+0, -0x1.852f6baf6c4f0p-27,
    0x1.e502ee8000000p+0, -0x1.d30027630bb40p-30,
    0x1.e7a51f8000000p+0, 0x1.e3a641a5aa459p-27,
    0x1.ea4afa0000000p+0, 0x1.52486cc2c7b9dp-27,
    0x1.ecf4830000000p+0, -0x1.38cc07b927e77p-27,
    0x1.efa1bf0000000p+0, -0x1.9ea5d888e02dep-28,
    0x1.f252b38000000p+0, -0x1.288ad162f2d20p-29,
    0x1.f507658000000p+0, 0x1.b722a033a7c26p-27,
    0x1.f7bfdb0000000p+0, -0x1.31a0f63b7625ap-27,
    0x1.fa7c180000000p+0, 0x1.9e90d82e90a7ep-28,
    0x1.fd3c228000000p+0, 0x1.c7b8f884badd2p-27,
};
constexpr U128Words kAccTable[128] = {
    {0x8000000000000000ull, 0x0000000000000000ull},
    {0x80b1ed4fd999ab6cull, 0x25335719b6e6fd20ull},
    {0x8164d1f3bc030773ull, 0x7be56527bd14def4ull},
    {0x8218af4373fc25ebull, 0x9c7cd106d23f3768ull},
    {0x82cd8698ac2ba1d7ull, 0x3e2a475b46520bffull},
    {0x8383594eefb6ee36ull, 0xe201d4ec3d93f683ull},
    {0x843a28c3acde4046ull, 0x1af92eca13fd1582ull},
    {0x84f1f656379c1a29ull, 0x0f03062c26b5ba5dull},
    {0x85aac367cc487b14ull, 0xc5c95b8c2154c1b2ull},
    {0x8664915b923fba03ull, 0xdb82dc49ee2f4556ull},
    {0x871f61969e8d1010ull, 0x3a1727c57b52a956ull},
    {0x87db357ff698d791ull, 0x9048eec50a1328a7ull},
    {0x88980e8092da8527ull, 0x5df8d76c98c67562ull},
    {0x8955ee03618e5fdcull, 0x95d69926b4717b93ull},
    {0x8a14d575496efd9aull, 0x080ca1d92c3680c2ull},
    {0x8ad4c6452c728924ull, 0x06ab9eeab09dfc95ull},
    {0x8b95c1e3ea8bd6e6ull, 0xfbe4628758a53c90ull},
    {0x8c57c9c4646f4dddull, 0xfb85cd1e1282e4beull},
    {0x8d1adf5b7e5ba9e5ull, 0xb4c7b4968e41ad36ull},
    {0x8ddf042022e69cd5ull, 0x8f395a213f1afcd6ull},
    {0x8ea4398b45cd53c0ull, 0x2dc0144c8783d4c5ull},
    {0x8f6a8117e6c8e5c4ull, 0x0cffb0890e8f2826ull},
    {0x9031dc431466b1dcull, 0x775814a8494e87e2ull},
    {0x90fa4c8beee4b12aull, 0x97e9494a5eda5b0full},
    {0x91c3d373ab11c336ull, 0x0fd6d8e0ae5ac9d8ull},
    {0x928e727d9531f9acull, 0x155bef4f4a408d4eull},
    {0x935a2b2f13e6e92bull, 0xd339940e9d924ee7ull},
    {0x9426ff0fab1c04b6ull, 0x78ae781e504b3fedull},
    {0x94f4efa8fef70961ull, 0x2e8afad12551de54ull},
    {0x95c3fe86d6cc7feeull, 0xf52329c7e55c4221ull},
    {0x96942d3720185a00ull, 0x48ea9b683a9c22c4ull},
    {0x97657d49f17ab08eull, 0x507a2ea91c19d7b0ull},
    {0x9837f0518db8a96full, 0x46ad23182e42f6f6ull},
    {0x990b87e266c189a9ull, 0xce78e18047c36ef1ull},
    {0x99e0459320b7fa64ull, 0xe43086cb34b5fcaeull},
    {0x9ab62afc94ff864aull, 0x311a3b1b9d79c6b6ull},
    {0x9b8d39b9d54e5538ull, 0xa2a817a2a3cc3f1full},
    {0x9c6573682ec32c2dull, 0x4e586cdf686429deull},
    {0x9d3ed9a72cffb750ull, 0xde494cf050e99b0bull},
    {0x9e196e189d472420ull, 0x00f9145ac79bbaf0ull},
    {0x9ef5326091a111adull, 0xa0911f09ebb9fdd1ull},
    {0x9fd228256400dd05ull, 0xfb80d520c197dc60ull},
    {0xa0b0510fb9714fc2ull, 0x192dc79edb0fd9a9ull},
    {0xa18faeca8544b6e3ull, 0x8221ca08667640f1ull},
    {0xa27043030c496818ull, 0x9b7a04ef80cfdea7ull},
    {0xa3520f68e802bb92ull, 0x897a2c914ecbefa0ull},
    {0xa43515ae09e6809eull, 0x0d1db4831781e1eeull},
    {0xa5195786be9ef339ull, 0x6c5e7a37cac3230eull},
    {0xa5fed6a9b15138eaull, 0x1cbd7f621710701bull},
    {0xa6e594cfeee86b1dull, 0x9b778d4f06624259ull},
    {0xa7cd93b4e9653569ull, 0x9ec5b4d5039f72afull},
    {0xa8b6d5167b320e08ull, 0x97a96426c110c873ull},
    {0xa9a15ab4ea7c0ef8ull, 0x541e24ec3531fa73ull},
    {0xaa8d2652ec907629ull, 0x76310121a6533932ull},
    {0xab7a39b5a93ed337ull, 0x658023b2759e0079ull},
    {0xac6896a4be3fe929ull, 0x5e15b9a1de797649ull},
    {0xad583eea42a14ac6ull, 0x4980a8c8f59a2ec4ull},
    {0xae493452ca35b80eull, 0x258dc0b4c35101ecull},
    {0xaf3b78ad690a4374ull, 0xdf26101ccbb35032ull},
    {0xb02f0dcbb6e04583ull, 0xb7ac9524371d9a75ull},
    {0xb123f581d2ac258full, 0x87d037e96d215d8eull},
    {0xb21a31a66618fe3bull, 0x7c38a6276cd27208ull},
    {0xb311c412a9112489ull, 0x3ecf14dc798a519bull},
    {0xb40aaea2654b9840ull, 0xe2b913dcf993835full},
    {0xb504f333f9de6484ull, 0x597d89b3754abe9full},
    {0xb60093a85ed5f76bull, 0xb54cc007a799fef5ull},
    {0xb6fd91e328d17791ull, 0x07165f0ddd541a59ull},
    {0xb7fbefca8ca41e7cull, 0x3f0da79f109dffcdull},
    {0xb8fbaf4762fb9ee9ull, 0x1b879778566b65a1ull},
    {0xb9fcd2452c0b9deaull, 0xe4d27345588c1571ull},
    {0xbaff5ab2133e45fbull, 0x74d519d24593838cull},
    {0xbc034a7ef2e9fb0cull, 0xd7014042c595d95eull},
    {0xbd08a39f580c36beull, 0xa8811fb66d0faf7aull},
    {0xbe0f6809860993e2ull, 0x499a22c9bab1596eull},
    {0xbf1799b67a731082ull, 0xe815d0abcbf0b850ull},
    {0xc0213aa1f0d08db0ull, 0x6f33b24d1aa75383ull},
    {0xc12c4cca66709456ull, 0x7c457d59a50087b5ull},
    {0xc238d2311e3d6672ull, 0x97b5cbe3204a9b87ull},
    {0xc346ccda24976407ull, 0x20ec856128b83a42ull},
    {0xc4563ecc5334cb32ull, 0x985e6f96a74eb094ull},
    {0xc5672a115506daddull, 0x3e2ad0c964dd9f37ull},
    {0xc67990b5aa245f79ull, 0x550e68b0e2aec254ull},
    {0xc78d74c8abb9b15cull, 0xc13a2e3976c0277eull},
    {0xc8a2d85c8ffe2c45ull, 0x30da34fb5b8700e1ull},
    {0xc9b9bd866e2f27a2ull, 0x80e1f92a0511697eull},
    {0xcad2265e4290774dull, 0xa41b4ad07e37be3eull},
    {0xcbec14fef2727c5cull, 0xf4907c8f45ebf6dcull},
    {0xcd078b86503dcdd1ull, 0x884dc62339bdf58cull},
    {0xce248c151f8480e3ull, 0xe235838f95f2c6edull},
    {0xcf4318cf191918c1ull, 0x2653c7326370087cull},
    {0xd06333daef2b2594ull, 0xd6d45c6559a4d502ull},
    {0xd184df6251699ac6ull, 0x0b8fbb86d56aa3fdull},
    {0xd2a81d91f12ae45aull, 0x12248e57c3de4028ull},
    {0xd3ccf099859ac379ull, 0x6fd958ac78d4c3cbull},
    {0xd4f35aabcfedfa1full, 0x5921deffa6262c5aull},
    {0xd61b5dfe9f9bce06ull, 0xdcb3518932fe39f2ull},
    {0xd744fccad69d6af4ull, 0x39a68bb9902d3fdeull},
    {0xd870394c6db32c84ull, 0x21566fe37b65072eull},
    {0xd99d15c278afd7b5ull, 0xfe873deca3e12babull},
    {0xdacb946f2ac9cc71ull, 0xc40888b2439e38b8ull},
    {0xdbfbb797daf23755ull, 0x3d840d5a9e29aa64ull},
    {0xdd2d818508324c20ull, 0x659e357ada3f94b9ull},
    {0xde60f4825e0e9123ull, 0xdd07a2d9e8466859ull},
    {0xdf9612deb8f04420ull, 0x46b8128c71a24fd0ull},
    {0xe0ccdeec2a94e111ull, 0x065895048dd333caull},
    {0xe2055afffe83d368ull, 0xa6fc1078c14529b3ull},
    {0xe33f8972be8a5a51ull, 0x09bfe90795980eecull},
    {0xe47b6ca0373da88dull, 0x65e24402e2216edaull},
    {0xe5b906e77c8348a8ull, 0x1e5e8f4a4edbb0ecull},
    {0xe6f85aaaee1fce22ull, 0x7c4ac7d628df28afull},
    {0xe8396a503c4bdc68ull, 0x791790d0ac70c7ddull},
    {0xe97c38406c4f8c56ull, 0xf091cc4f51012da6ull},
    {0xeac0c6e7dd24392eull, 0xd02d75b3706e54faull},
    {0xec0718b64c1cbddcull, 0x27ce824402fc25f6ull},
    {0xed4f301ed9942b84ull, 0x600d2db6a64bfb12ull},
    {0xee990f980da3025bull, 0x4aef1e031851c990ull},
    {0xefe4b99bdcdaf5cbull, 0x46561cf6948db912ull},
    {0xf13230a7ad094509ull, 0x3b0fd0bd6d3233f3ull},
    {0xf281773c59ffb139ull, 0xe8980a9cc8f47a4bull},
    {0xf3d28fde3a641a5aull, 0xa4594191bc33ac54ull},
    {0xf5257d152486cc2cull, 0x7b9d0c7aed980fc3ull},
    {0xf67a416c733f846dull, 0x81897dca4e77a310ull},
    {0xf7d0df730ad13bb8ull, 0xfe90d496d60fb6eaull},
    {0xf92959bb5dd4ba74ull, 0x34b7e1b1c86a6356ull},
    {0xfa83b2db722a033aull, 0x7c25bb14315d7fccull},
    {0xfbdfed6ce5f09c48ull, 0x9da5ff395ecae2e7ull},
    {0xfd3e0c0cf486c174ull, 0x853f3a5931e0ee03ull},
    {0xfe9e115c7b8f884bull, 0xadd25995e79d2f09ull},
};
constexpr U128Words kAccCoef[13] = {
    {0x8000000000000000ull, 0x0000000000000000ull},
    {0x8000000000000000ull, 0x0000000000000000ull},
    {0x4000000000000000ull, 0x0000000000000000ull},
    {0x1555555555555555ull, 0x5555555555555555ull},
    {0x0555555555555555ull, 0x5555555555555555ull},
    {0x0111111111111111ull, 0x1111111111111111ull},
    {0x002d82d82d82d82dull, 0x82d82d82d82d82d8ull},
    {0x0006806806806806ull, 0x8068068068068068ull},
    {0x0000d00d00d00d00ull, 0xd00d00d00d00d00dull},
    {0x0000171de3a556c7ull, 0x338faac1c88e5001ull},
    {0x0000024fc9f6ef13ull, 0xeb8e5de02da7d4ccull},
    {0x00000035cc8acfeaull, 0x89c71fce8fc9706full},
    {0x000000047bb63bfeull, 0x3625ed5136a61eb3ull},
};

constexpr double kShifter = 0x1.8p52;  // adding it rounds to an integer, kept in the low bits
constexpr double kNegC2 = -kC2;
// Adding and subtracting it rounds |v| < 2^25 to a multiple of 2^-26.
constexpr double kSplit26 = 0x1.8p26;

// |x| in [kTiny, kFastMax] takes the fast path.  Below kTiny, exp(x) is
// within 2^-60 of 1, far closer than half an ulp (2^-54 below 1, 2^-53
// above), so it rounds to 1.
constexpr double kTiny = 0x1p-60;
constexpr double kFastMax = 708.0;
// Beyond these, exp(x) overflows (exp(709.79) > DBL_MAX + ulp/2) or is below
// 2^-1075, half the smallest subnormal, and rounds to +0 (-745.2/ln2 < -1075).
constexpr double kOverflow = 709.79;
constexpr double kUnderflow = -745.2;

// Error bound of the fast path, absolute on the unscaled value th*exp(r)
// (which is below 2.02); s is exact, so this bounds the error of lo.  With
// |r| <= ln2/256 (1 + 2^-34) = 2^-8.5288 and |N| < 2^17.08, the contributions
// are, in units of U = 2^-72 (FastCore / FastCoreFma):
//   q = exp(r)-1-r evaluated in double: in FastCore relative error
//     <= 3 * 2^-53 (r2 = rh*rh, B = 1/2 + (...) rounded once at [0.5,1),
//     2^-54 on a value >= 0.4997, and q = r2*B); in FastCoreFma 2 * 2^-53
//     on r2*(1/2 + rh/6) (r2 and that factor), plus the rounding of
//     r2*(...) + w (< 2^-18: 2^-72, times 2) and a negligible error on the
//     r4 term (< 2^-38.6 in size); |q| < 2^-18.05, times th < 2       11.6 / 9.7
//   q evaluated at rh = RN(r_hi + r_lo) instead of r:
//     |rh - r| <= 2^-62, |dq/dr| <= 2^-8.52, times 2                   5.7 / 5.7
//   Taylor truncation: |r|^7/7! < 2^-72.0, times 2                       2.0 / 2.0
//   roundings at the scale of lo (|lo| < 2^-17, 2^-71 = 2 U each): th*q,
//     the last addition, lo -+ kFastErr / the last fma, giving lo -+ kFastErr
//     directly (after tl + tl*r_hh -+ kFastErr, < 2^-25: 2^-79)       6.0 / 2.0
//   FastCoreFma only: W = RN(q + w) (< 2^-18: 2^-72, times td < 2), and
//     td = RN(th + tl) (2^-53, times |W| < 2^-18.04)                     -  / 4.0
//   reduction: |N| * |C - kC1 - kC2| <= 2^17.08 * 2^-97 and the rounding of
//     kd*kC2 (2^-79), times 2; w = r_hl + r_lo and th*w (2^-78 each); tl
//     (2^-79); the smaller terms of lo (< 2^-77)                        0.2 / 0.2
// Total < 25.6 U / 23.6 U, below 2^-67.3; kFastErr = 48 U leaves a margin of
// 1.8.  None of this needs |x| >= kTiny: the vector paths use the fast
// evaluation for tiny arguments too.
constexpr double kFastErr = 0x1.8p-67;

// Accurate path: error bound in units of the last place of the 128-bit
// value v (see AccurateCore).
constexpr int kAccErrUnits = 10;

// ---------------------------------------------------------------------------
// Fast path.
// ---------------------------------------------------------------------------
struct FastResult {
  double s, lo;
  double scale;  // 2^E; y * scale is exact since the result is normal
  bool ok;
  double y;  // the unscaled correctly rounded value when ok
};

// Requires kTiny <= |x| <= kFastMax.
inline FastResult FastCore(double x) {
  // N = nearest integer to RN(x * 128/ln2); the shifter leaves it in the low
  // mantissa bits of t, whose low 52 bits are 2^51 + N.
  const double t = x * kInvC + kShifter;
  const double kd = t - kShifter;
  const u64 tb = Bits(t);
  const unsigned j = unsigned(tb) & 127;
  // (2^51 + N) >> 7 = 2^44 + E; shifted left by 52 only E mod 2^12 remains,
  // and adding the bits of 1.0 gives 2^E.  |x| <= 708 keeps E in
  // [-1022, 1021], and E = -1022 only with j >= 73, so y * 2^E is normal.
  const double scale = FromBits(((tb >> 7) << 52) + Bits(1.0));

  // r_hi = x - kd*kC1 is exact: kd has at most 18 bits and kC1 35, so the
  // product is exact; if kd != 0 then |x| >= 2^-9 and both terms are
  // multiples of 2^-61 with a difference below 2^-8, hence representable.
  const double r_hi = x - kd * kC1;
  const double r_lo = kd * kNegC2;  // |r_lo| < 2^-25.9
  const double rh = r_hi + r_lo;

  // r_hi = r_hh + r_hl exactly, r_hh a multiple of 2^-26 (at most 18 bits)
  // and |r_hl| <= 2^-27 (a multiple of ulp(r_hi), so representable).
  const double r_hh = (r_hi + kSplit26) - kSplit26;
  const double w = (r_hi - r_hh) + r_lo;  // |w| < 2^-25.3

  // q = exp(r) - 1 - r = r^2 (1/2 + r/6 + r^2/24 + r^3/120 + r^4/720).
  const double r2 = rh * rh;
  const double a = (kQ4 + rh * kQ5) + r2 * kQ6;
  const double b = 0.5 + (rh * kQ3 + r2 * a);
  const double q = r2 * b;

  const double th = kFastTable[2 * j];
  const double tl = kFastTable[2 * j + 1];

  // (th + tl)(1 + r + q) = s + lo with s = th + th*r_hh, computed exactly:
  // th has 26 bits, so th*r_hh (44 bits) is exact and a multiple of 2^-51,
  // as is th; their sum is below 4, hence representable.
  const double s = th + th * r_hh;
  const double lo = ((tl + th * w) + tl * (rh + q)) + th * q;

  // Rounding is monotonic: if both ends of the error interval round to the
  // same double, so does the exact value.
  const double y1 = s + (lo - kFastErr);
  const double y2 = s + (lo + kFastErr);
  return {s, lo, scale, y1 == y2, y1};
}

#if CORE_EXP_X86
// The same evaluation for CPUs with FMA, in fewer operations and a shorter
// dependency chain: fmas fuse products with the following addition.  Its
// error budget is the second column of kFastErr's.  t may round
// differently from FastCore's, but |r| obeys the same bound.  Whenever either
// version passes its rounding test its result is exp(x) correctly rounded,
// so the two can only differ in how often they defer to the accurate path.
// Only used inlined into functions whose target makes __builtin_fma one
// instruction.
[[gnu::always_inline]] inline FastResult FastCoreFma(double x) {
  const double t = __builtin_fma(x, kInvC, kShifter);
  const double kd = t - kShifter;
  const u64 tb = Bits(t);
  const unsigned j = unsigned(tb) & 127;
  const double scale = FromBits(((tb >> 7) << 52) + Bits(1.0));

  const double r_hi = __builtin_fma(-kd, kC1, x);  // exact, as in FastCore
  const double r_lo = kd * kNegC2;
  const double rh = r_hi + r_lo;
  const double r_hh = (r_hi + kSplit26) - kSplit26;
  const double w = (r_hi - r_hh) + r_lo;

  // W = q + w = (w + r2 (1/2 + rh/6)) + r4 (1/24 + rh/120 + r2/720).
  const double r2 = rh * rh;
  const double r4 = r2 * r2;
  const double a = __builtin_fma(r2, kQ6, __builtin_fma(rh, kQ5, kQ4));
  const double c = __builtin_fma(rh, kQ3, 0.5);
  const double big_w = __builtin_fma(r4, a, __builtin_fma(r2, c, w));

  const double th = kFastTable[2 * j];
  const double tl = kFastTable[2 * j + 1];

  // (th + tl)(1 + r_hh + w + q) = s + tl + tl*r_hh + (th + tl)(w + q).
  const double td = th + tl;
  const double s = __builtin_fma(th, r_hh, th);  // exact, as in FastCore
  // The ends lo -+ kFastErr of the error interval come out of the last fma,
  // with a single rounding at the scale of lo.
  const double tl_rhh = __builtin_fma(tl, r_hh, tl);
  const double lo = __builtin_fma(td, big_w, tl_rhh);
  const double y1 = s + __builtin_fma(td, big_w, tl_rhh - kFastErr);
  const double y2 = s + __builtin_fma(td, big_w, tl_rhh + kFastErr);
  return {s, lo, scale, y1 == y2, y1};
}
#endif

// ---------------------------------------------------------------------------
// Accurate path: 128-bit fixed point.
// ---------------------------------------------------------------------------

// floor(a * b / 2^128).
inline u128 MulHi(u128 a, u128 b) {
  const u64 a1 = u64(a >> 64), a0 = u64(a), b1 = u64(b >> 64), b0 = u64(b);
  const u128 p00 = u128(a0) * b0;
  const u128 p01 = u128(a0) * b1;
  const u128 p10 = u128(a1) * b0;
  const u128 p11 = u128(a1) * b1;
  const u128 mid = (p00 >> 64) + u64(p01) + u64(p10);  // < 3 * 2^64, no overflow
  return p11 + (p01 >> 64) + (p10 >> 64) + (mid >> 64);
}

struct Fixed {
  u128 v;  // value = v * 2^(e - 126), 2^126 <= v < 2^128
  int e;
};

// Requires kTiny <= |x| <= 746.
//
// Error analysis (all relative to exp(x)):
//   the reduced argument u = U * 2^-135 differs from r = x - N ln2/128 by
//     < 1 unit (floor of N*D) + |N| 2^-24 / 2 (rounding of kDMag) + 1 unit
//     (truncation of kCFix) < 2.01 * 2^-135, hence a factor within 2^-134;
//   table entries are truncated: relative error < 2^-127;
//   Horner's rule on floor(2^127/k!): each step truncates the product (one
//     unit, 2^-127) and the coefficient (k >= 2, 2^-127); the errors of the
//     later steps are damped by u < 2^-7.5: total < 2^-127 (1 + 2u) on P >= 1;
//   Taylor truncation: u^13/13! * 1.01 < 2^-130.3;
//   the final product is truncated: 2^-126 on a value >= 1.
// Sum < 2^-126 * (1 + 0.5 + 0.51 + 0.05 + 0.01) < 2^-124.9, i.e. below
// 2^128 * 2^-124.9 < 8.6 units of v.
inline Fixed AccurateCore(double x) {
  const double t = x * kInvC + kShifter;
  const double kd = t - kShifter;
  i64 n = i64(kd);
  // Exact, as in FastCore (|n| < 2^18 for |x| <= 746).
  const double r_hi = x - kd * kC1;

  // r_hi * 2^135 as an integer.  r_hi is a multiple of 2^-112 (x is, since
  // |x| >= 2^-60, and so is kd*kC1) and below 2^-8 in magnitude.
  i128 r = 0;
  if (r_hi != 0) {
    const u64 b = Bits(r_hi);
    const u64 m = (b & ((u64(1) << 52) - 1)) | (u64(1) << 52);
    const int sh = int((b >> 52) & 0x7ff) - 1075 + 135;
    const u128 mag = sh >= 0 ? u128(m) << sh : u128(m >> -sh);
    r = (b >> 63) ? -i128(mag) : i128(mag);
  }

  // r -= n * D, D = ln2/128 - kC1 = kDSign * kDMag * 2^-159.
  const u64 an = u64(n < 0 ? -n : n);
  const u128 d = Join(kDMag);
  const u128 nd = ((u128(an) * u64(d >> 64)) << 40) + ((u128(an) * u64(d)) >> 24);
  if ((n < 0) == (kDSign < 0)) {
    r -= i128(nd);
  } else {
    r += i128(nd);
  }

  // Move r into [0, ln2/128) so that every term below is non-negative.
  u128 u;
  if (r < 0) {
    n -= 1;
    u = u128(r) + Join(kCFix);
  } else {
    u = u128(r);
  }
  const unsigned j = unsigned(n & 127);
  const int e = int(n >> 7);  // floor(n / 128)

  // P(u) = sum_{k<=12} u^k/k! in units of 2^-127; u is in units of 2^-135.
  u128 p = Join(kAccCoef[12]);
  for (int k = 11; k >= 0; --k) {
    p = Join(kAccCoef[k]) + (MulHi(p, u) >> 7);
  }
  // 2^127 * 2^127 / 2^128: v is in units of 2^-126.
  return {MulHi(Join(kAccTable[j]), p), e};
}

// Rounds v * 2^(e - 126) to nearest, to the precision of the double it falls
// in (fewer than 53 bits for subnormals), in one step.
inline double RoundFixed(const Fixed& f) {
  const int len = (f.v >> 127) ? 128 : 127;
  const int ebin = f.e - 126 + len - 1;  // value in [2^ebin, 2^(ebin+1))
  int sh = len - 53;                     // bits of v below the last kept bit
  if (ebin < -1022) {
    sh += -1022 - ebin;  // keep only bits of weight >= 2^-1074
  }
  u128 m, rem, half;
  if (sh > 128) {
    return 0.0;  // value < 2^-1075: rounds to +0
  } else if (sh == 128) {
    m = 0;
    rem = f.v;
    half = u128(1) << 127;
  } else {
    m = f.v >> sh;
    rem = f.v & ((u128(1) << sh) - 1);
    half = u128(1) << (sh - 1);
  }
  // The exact value exceeds v (almost every error above is a truncation), so
  // a tie of v itself goes up.
  if (rem >= half) {
    m += 1;
  }
  u64 bits;
  if (ebin >= -1022) {
    // m in [2^52, 2^53]; a carry to 2^53 moves into the exponent field.
    bits = (u64(ebin + 1022) << 52) + u64(m);
    if (bits >= 0x7ff0000000000000ull) {
      return std::numeric_limits<double>::infinity();
    }
  } else {
    bits = u64(m);  // subnormal; m = 2^52 is the smallest normal
  }
  return FromBits(bits);
}

// Kept out of line so that the fast path needs no callee-saved registers.
[[gnu::noinline, gnu::cold]] double AccurateExp(double x) { return RoundFixed(AccurateCore(x)); }

// Arguments outside the fast range: NaN, infinities, tiny, huge, and the
// overflow / subnormal regions.
[[gnu::noinline, gnu::cold]] double SlowExp(double x) {
  if (x != x) {
    return x + x;  // quiet NaN
  }
  const double ax = x < 0 ? -x : x;
  if (ax < kTiny) {
    return 1.0;
  }
  if (x >= kOverflow) {
    return std::numeric_limits<double>::infinity();
  }
  if (x <= kUnderflow) {
    return 0.0;
  }
  return AccurateExp(x);
}

constexpr u64 kTinyBits = Bits(kTiny);
constexpr u64 kFastSpan = Bits(kFastMax) - kTinyBits;

// True when kTiny <= |x| <= kFastMax (false for NaN).
inline bool InFastRange(double x) {
  const u64 ax = Bits(x) & 0x7fffffffffffffffull;
  return ax - kTinyBits <= kFastSpan;
}

}  // namespace

namespace {

template <FastResult (*Core)(double)>
[[gnu::always_inline]] inline double ExpWith(double x) {
  if (InFastRange(x)) [[likely]] {
    const FastResult f = Core(x);
    if (f.ok) [[likely]] {
      return f.y * f.scale;
    }
    return AccurateExp(x);
  }
  return SlowExp(x);
}

double ExpBaseline(double x) { return ExpWith<FastCore>(x); }

#if CORE_EXP_X86
[[gnu::target("fma")]] double ExpFma(double x) { return ExpWith<FastCoreFma>(x); }
[[gnu::target("fma")]] FastResult FastFmaOutOfLine(double x) { return FastCoreFma(x); }
#endif

using ExpFn = double (*)(double);

ExpFn ScalarImpl(exp_internal::ScalarPath path) {
#if CORE_EXP_X86
  if (path == exp_internal::ScalarPath::kAuto) {
    __builtin_cpu_init();
    path = __builtin_cpu_supports("fma") ? exp_internal::ScalarPath::kFma
                                         : exp_internal::ScalarPath::kBaseline;
  }
  if (path == exp_internal::ScalarPath::kFma && exp_internal::HaveFma()) {
    return ExpFma;
  }
#else
  (void)path;
#endif
  return ExpBaseline;
}

double ExpResolve(double x);

// The implementation in use, chosen on the first call.
std::atomic<ExpFn> g_exp{ExpResolve};

double ExpResolve(double x) {
  const ExpFn f = ScalarImpl(exp_internal::ScalarPath::kAuto);
  g_exp.store(f, std::memory_order_relaxed);
  return f(x);
}

}  // namespace

double CorrectlyRoundedExp(double x) { return g_exp.load(std::memory_order_relaxed)(x); }

double CorrectlyRoundedExpAccurate(double x) {
  const double ax = x < 0 ? -x : x;
  if (!(ax >= kTiny) || x >= kOverflow || x <= kUnderflow) {
    return SlowExp(x);
  }
  return AccurateExp(x);
}

namespace {

// ---------------------------------------------------------------------------
// Array forms.  Each vector lane runs the operations of a scalar fast path
// (SSE2: FastCore, AVX2: FastCoreFma), split in two stages, including the
// rounding test.  Lanes with |x| > kFastMax or NaN are made to fail the test,
// and lanes failing it are recomputed by CorrectlyRoundedExp itself.  So every
// element is either the value the test proves correctly rounded or the scalar
// function's result: the same bits either way.
// ---------------------------------------------------------------------------

#if CORE_EXP_X86

// SSE2, two lanes, the operations of FastCore in two stages, as for AVX2
// below: the first up to the polynomial, the second from the table lookup on.
struct alignas(16) StageSse2 {
  double t[2], r_hh[2], w[2], q[2], rhq[2];
};

// Arguments of magnitude below kTiny go through the fast evaluation too (its
// error bound holds for them); lanes with |x| > kFastMax, or NaN, get a NaN q,
// which makes them fail the rounding test.
inline void FirstStageSse2(__m128d x, StageSse2* st) {
  const __m128d shifter = _mm_set1_pd(kShifter), split = _mm_set1_pd(kSplit26);
  const __m128d t = _mm_add_pd(_mm_mul_pd(x, _mm_set1_pd(kInvC)), shifter);
  const __m128d kd = _mm_sub_pd(t, shifter);

  const __m128d r_hi = _mm_sub_pd(x, _mm_mul_pd(kd, _mm_set1_pd(kC1)));
  const __m128d r_lo = _mm_mul_pd(kd, _mm_set1_pd(kNegC2));
  const __m128d rh = _mm_add_pd(r_hi, r_lo);
  const __m128d r_hh = _mm_sub_pd(_mm_add_pd(r_hi, split), split);
  const __m128d w = _mm_add_pd(_mm_sub_pd(r_hi, r_hh), r_lo);

  const __m128d r2 = _mm_mul_pd(rh, rh);
  const __m128d a = _mm_add_pd(_mm_add_pd(_mm_set1_pd(kQ4), _mm_mul_pd(rh, _mm_set1_pd(kQ5))),
                               _mm_mul_pd(r2, _mm_set1_pd(kQ6)));
  const __m128d b = _mm_add_pd(_mm_set1_pd(0.5),
                               _mm_add_pd(_mm_mul_pd(rh, _mm_set1_pd(kQ3)), _mm_mul_pd(r2, a)));
  const __m128d q = _mm_mul_pd(r2, b);

  const __m128d ax = _mm_andnot_pd(_mm_set1_pd(-0.0), x);
  const __m128d out = _mm_cmpnle_pd(ax, _mm_set1_pd(kFastMax));
  _mm_store_pd(st->t, t);
  _mm_store_pd(st->r_hh, r_hh);
  _mm_store_pd(st->w, w);
  _mm_store_pd(st->q, _mm_or_pd(q, out));  // all ones: a NaN
  _mm_store_pd(st->rhq, _mm_add_pd(rh, q));
}

// Returns the movemask of the lanes whose *y is final.
inline int SecondStageSse2(const StageSse2* st, __m128d* y) {
  const unsigned j0 = unsigned(Bits(st->t[0])) & 127, j1 = unsigned(Bits(st->t[1])) & 127;
  const __m128d e0 = _mm_load_pd(&kFastTable[2 * j0]);  // {th, tl}
  const __m128d e1 = _mm_load_pd(&kFastTable[2 * j1]);
  const __m128d th = _mm_unpacklo_pd(e0, e1);
  const __m128d tl = _mm_unpackhi_pd(e0, e1);

  const __m128d q = _mm_load_pd(st->q);
  const __m128d s = _mm_add_pd(th, _mm_mul_pd(th, _mm_load_pd(st->r_hh)));
  const __m128d lo =
      _mm_add_pd(_mm_add_pd(_mm_add_pd(tl, _mm_mul_pd(th, _mm_load_pd(st->w))),
                            _mm_mul_pd(tl, _mm_load_pd(st->rhq))),
                 _mm_mul_pd(th, q));

  const __m128d err = _mm_set1_pd(kFastErr);
  const __m128d y1 = _mm_add_pd(s, _mm_sub_pd(lo, err));
  const __m128d y2 = _mm_add_pd(s, _mm_add_pd(lo, err));

  // y1 * 2^E by adding E to the exponent field (the result is normal).
  const __m128i tb = _mm_castpd_si128(_mm_load_pd(st->t));
  *y = _mm_castsi128_pd(
      _mm_add_epi64(_mm_castpd_si128(y1), _mm_slli_epi64(_mm_srli_epi64(tb, 7), 52)));
  return _mm_movemask_pd(_mm_cmpeq_pd(y1, y2));
}

// AVX2 + FMA, four lanes, the operations of FastCoreFma in two stages: the
// first up to the polynomial, whose results it stores, the second from the
// table lookup on.  Run over a chunk, one stage after the other, each block's
// dependency chain is half as long, so that more blocks are in flight.
struct alignas(32) StageAvx2 {
  double t[4], r_hh[4], big_w[4];
};

// Arguments of magnitude below kTiny go through the fast evaluation too (its
// error bound holds for them); lanes with |x| > kFastMax, or NaN, get a NaN
// big_w, which makes them fail the rounding test.
[[gnu::target("avx2,fma")]] inline void FirstStageAvx2(__m256d x, StageAvx2* st) {
  const __m256d shifter = _mm256_set1_pd(kShifter), split = _mm256_set1_pd(kSplit26);
  const __m256d t = _mm256_fmadd_pd(x, _mm256_set1_pd(kInvC), shifter);
  const __m256d kd = _mm256_sub_pd(t, shifter);

  const __m256d r_hi = _mm256_fnmadd_pd(kd, _mm256_set1_pd(kC1), x);
  const __m256d r_lo = _mm256_mul_pd(kd, _mm256_set1_pd(kNegC2));
  const __m256d rh = _mm256_add_pd(r_hi, r_lo);
  const __m256d r_hh = _mm256_sub_pd(_mm256_add_pd(r_hi, split), split);
  const __m256d w = _mm256_add_pd(_mm256_sub_pd(r_hi, r_hh), r_lo);

  const __m256d r2 = _mm256_mul_pd(rh, rh);
  const __m256d r4 = _mm256_mul_pd(r2, r2);
  const __m256d a = _mm256_fmadd_pd(
      r2, _mm256_set1_pd(kQ6), _mm256_fmadd_pd(rh, _mm256_set1_pd(kQ5), _mm256_set1_pd(kQ4)));
  const __m256d c = _mm256_fmadd_pd(rh, _mm256_set1_pd(kQ3), _mm256_set1_pd(0.5));
  const __m256d big_w = _mm256_fmadd_pd(r4, a, _mm256_fmadd_pd(r2, c, w));

  const __m256d ax = _mm256_andnot_pd(_mm256_set1_pd(-0.0), x);
  const __m256d out = _mm256_cmp_pd(ax, _mm256_set1_pd(kFastMax), _CMP_NLE_UQ);
  _mm256_store_pd(st->t, t);
  _mm256_store_pd(st->r_hh, r_hh);
  _mm256_store_pd(st->big_w, _mm256_or_pd(big_w, out));  // all ones: a NaN
}

// Returns the movemask of the lanes whose *y is final.
[[gnu::target("avx2,fma")]] inline int SecondStageAvx2(const StageAvx2* st, __m256d* y) {
  const unsigned j0 = unsigned(Bits(st->t[0])) & 127, j1 = unsigned(Bits(st->t[1])) & 127;
  const unsigned j2 = unsigned(Bits(st->t[2])) & 127, j3 = unsigned(Bits(st->t[3])) & 127;
  // {th0, tl0, th2, tl2} and {th1, tl1, th3, tl3}, then unpack per 128-bit lane.
  const __m256d e02 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(&kFastTable[2 * j0])),
                                           _mm_load_pd(&kFastTable[2 * j2]), 1);
  const __m256d e13 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(&kFastTable[2 * j1])),
                                           _mm_load_pd(&kFastTable[2 * j3]), 1);
  const __m256d th = _mm256_unpacklo_pd(e02, e13);
  const __m256d tl = _mm256_unpackhi_pd(e02, e13);

  const __m256d r_hh = _mm256_load_pd(st->r_hh);
  const __m256d td = _mm256_add_pd(th, tl);
  const __m256d s = _mm256_fmadd_pd(th, r_hh, th);
  const __m256d big_w = _mm256_load_pd(st->big_w);
  const __m256d tl_rhh = _mm256_fmadd_pd(tl, r_hh, tl);
  const __m256d err = _mm256_set1_pd(kFastErr);
  const __m256d y1 = _mm256_add_pd(s, _mm256_fmadd_pd(td, big_w, _mm256_sub_pd(tl_rhh, err)));
  const __m256d y2 = _mm256_add_pd(s, _mm256_fmadd_pd(td, big_w, _mm256_add_pd(tl_rhh, err)));

  // y1 * 2^E by adding E to the exponent field (the result is normal).
  const __m256i tb = _mm256_castpd_si256(_mm256_load_pd(st->t));
  *y = _mm256_castsi256_pd(_mm256_add_epi64(_mm256_castpd_si256(y1),
                                            _mm256_slli_epi64(_mm256_srli_epi64(tb, 7), 52)));
  return _mm256_movemask_pd(_mm256_cmp_pd(y1, y2, _CMP_EQ_OQ));
}

// Lanes whose bit in `ok` is clear get the scalar function's result.
template <int kWidth>
inline void FixLanes(const double* xs, double* ys, int ok) {
  for (int l = 0; l < kWidth; ++l) {
    if (!(ok & (1 << l))) {
      ys[l] = CorrectlyRoundedExp(xs[l]);
    }
  }
}

template <bool kSigmoid>
inline __m128d LoadArgSse2(const double* p) {
  const __m128d v = _mm_loadu_pd(p);
  return kSigmoid ? _mm_xor_pd(v, _mm_set1_pd(-0.0)) : v;
}

// The second stage for one block of two; xs points to its arguments (x, or
// -x for the sigmoid), for the lanes left to the scalar function.
template <bool kSigmoid>
inline __m128d BlockSse2(const StageSse2* st, const double* xs) {
  __m128d yv;
  const int ok = SecondStageSse2(st, &yv);
  if (ok != 3) [[unlikely]] {
    alignas(16) double ys[2], args[2];
    _mm_store_pd(ys, yv);
    _mm_store_pd(args, LoadArgSse2<kSigmoid>(xs));
    FixLanes<2>(args, ys, ok);
    yv = _mm_load_pd(ys);
  }
  if (kSigmoid) {
    const __m128d one = _mm_set1_pd(1.0);
    yv = _mm_div_pd(one, _mm_add_pd(yv, one));
  }
  return yv;
}

// exp (kSigmoid false) or 1/(exp(-x) + 1) (true) over n elements, in chunks,
// one stage over the whole chunk after the other.  The second stage reads a
// block's arguments again only before writing its results, so y may alias x.
template <bool kSigmoid>
void ArraySse2(const double* x, double* y, int n) {
  constexpr int kChunk = 128;  // blocks of two
  StageSse2 st[kChunk];
  int i = 0;
  while (n - i >= 2) {
    const int m = (n - i) / 2 < kChunk ? (n - i) / 2 : kChunk;
    for (int k = 0; k < m; ++k) {
      FirstStageSse2(LoadArgSse2<kSigmoid>(x + i + 2 * k), &st[k]);
    }
    for (int k = 0; k < m; ++k) {
      _mm_storeu_pd(y + i + 2 * k, BlockSse2<kSigmoid>(&st[k], x + i + 2 * k));
    }
    i += 2 * m;
  }
  if (i < n) {
    // The last element, through a zero-padded buffer.
    alignas(16) double buf[2] = {x[i], 0.0};
    FirstStageSse2(LoadArgSse2<kSigmoid>(buf), &st[0]);
    _mm_store_pd(buf, BlockSse2<kSigmoid>(&st[0], buf));
    y[i] = buf[0];
  }
}

template <bool kSigmoid>
[[gnu::target("avx2,fma")]] inline __m256d LoadArgAvx2(const double* p) {
  const __m256d v = _mm256_loadu_pd(p);
  return kSigmoid ? _mm256_xor_pd(v, _mm256_set1_pd(-0.0)) : v;
}

// The second stage for one block: xv is its argument (x, or -x for the
// sigmoid), for the lanes left to the scalar function.
template <bool kSigmoid>
[[gnu::target("avx2,fma")]] inline __m256d BlockAvx2(const StageAvx2* st, const double* xs) {
  __m256d yv;
  const int ok = SecondStageAvx2(st, &yv);
  if (ok != 15) [[unlikely]] {
    alignas(32) double ys[4], args[4];
    _mm256_store_pd(ys, yv);
    _mm256_store_pd(args, LoadArgAvx2<kSigmoid>(xs));
    FixLanes<4>(args, ys, ok);
    yv = _mm256_load_pd(ys);
  }
  if (kSigmoid) {
    const __m256d one = _mm256_set1_pd(1.0);
    yv = _mm256_div_pd(one, _mm256_add_pd(yv, one));
  }
  return yv;
}

// In chunks, one stage over the whole chunk after the other.  The second
// stage reads a block's arguments again only before writing its results, so
// y may alias x.
template <bool kSigmoid>
[[gnu::target("avx2,fma")]] void ArrayAvx2(const double* x, double* y, int n) {
  constexpr int kChunk = 64;  // blocks of four
  StageAvx2 st[kChunk];
  int i = 0;
  while (n - i >= 4) {
    const int m = (n - i) / 4 < kChunk ? (n - i) / 4 : kChunk;
    for (int k = 0; k < m; ++k) {
      FirstStageAvx2(LoadArgAvx2<kSigmoid>(x + i + 4 * k), &st[k]);
    }
    for (int k = 0; k < m; ++k) {
      _mm256_storeu_pd(y + i + 4 * k, BlockAvx2<kSigmoid>(&st[k], x + i + 4 * k));
    }
    i += 4 * m;
  }
  if (i < n) {
    // The last one to three elements, through a zero-padded buffer.
    alignas(32) double buf[4] = {0.0, 0.0, 0.0, 0.0};
    for (int l = 0; l < n - i; ++l) buf[l] = x[i + l];
    FirstStageAvx2(LoadArgAvx2<kSigmoid>(buf), &st[0]);
    _mm256_store_pd(buf, BlockAvx2<kSigmoid>(&st[0], buf));
    for (int l = 0; l < n - i; ++l) y[i + l] = buf[l];
  }
}

bool CpuHasAvx2Fma() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

#endif  // CORE_EXP_X86

// 0: not chosen yet, else 1 + VectorPath of the path in use.
std::atomic<int> g_vector_path{0};

exp_internal::VectorPath VectorPathInUse() {
  int p = g_vector_path.load(std::memory_order_relaxed);
  if (p == 0) {
    exp_internal::ForceVectorPath(exp_internal::VectorPath::kAuto);
    p = g_vector_path.load(std::memory_order_relaxed);
  }
  return static_cast<exp_internal::VectorPath>(p - 1);
}

template <bool kSigmoid>
void Array(const double* x, double* y, int n) {
#if CORE_EXP_X86
  if (VectorPathInUse() == exp_internal::VectorPath::kAvx2) {
    ArrayAvx2<kSigmoid>(x, y, n);
  } else {
    ArraySse2<kSigmoid>(x, y, n);
  }
#else
  for (int i = 0; i < n; ++i) {
    y[i] = kSigmoid ? 1.0 / (CorrectlyRoundedExp(-x[i]) + 1.0) : CorrectlyRoundedExp(x[i]);
  }
#endif
}

}  // namespace

void CorrectlyRoundedExpArray(const double* x, double* y, int n) { Array<false>(x, y, n); }

void SigmoidArray(const double* x, double* y, int n) { Array<true>(x, y, n); }

namespace exp_internal {

const double kFastErrorBound = kFastErr;
const int kAccurateErrorUnits = kAccErrUnits;

void ForceVectorPath(VectorPath path) {
  if (path == VectorPath::kAuto || (path == VectorPath::kAvx2 && !HaveAvx2())) {
    path = HaveAvx2() ? VectorPath::kAvx2 : VectorPath::kSse2;
  }
  g_vector_path.store(1 + int(path), std::memory_order_relaxed);
}

bool HaveAvx2() {
#if CORE_EXP_X86
  return CpuHasAvx2Fma();
#else
  return false;
#endif
}

void ForceScalarPath(ScalarPath path) { g_exp.store(ScalarImpl(path), std::memory_order_relaxed); }

bool HaveFma() {
#if CORE_EXP_X86
  __builtin_cpu_init();
  return __builtin_cpu_supports("fma");
#else
  return false;
#endif
}

FastApprox FastEval(double x) {
#if CORE_EXP_X86
  const FastResult f = g_exp.load(std::memory_order_relaxed) == ExpFma ? FastFmaOutOfLine(x)
                                                                      : FastCore(x);
#else
  const FastResult f = FastCore(x);
#endif
  const int e = int((Bits(f.scale) >> 52) & 0x7ff) - 1023;
  return {f.s, f.lo, e, f.ok};
}

AccurateApprox AccurateEval(double x) {
  const Fixed f = AccurateCore(x);
  return {u64(f.v >> 64), u64(f.v), f.e};
}

}  // namespace exp_internal
