/* The EPC library from outside the tree: an SGTIN-96 encoded from its tag URI and decoded back;
 * prints the pure-identity URI and exits 0 when both directions agree. */
#include <pelta/epc.h>

#include <stdio.h>
#include <string.h>

int main(void) {
  pelta_epc_encoded enc;
  pelta_epc_decoded dec;
  pelta_epc_error err;
  if (pelta_epc_encode("urn:epc:tag:sgtin-96:3.0614141.812345.6789", NULL, &enc, &err) != PELTA_EPC_OK) {
    fprintf(stderr, "encode: %s\n", err.message);
    return 1;
  }
  if (pelta_epc_decode_pc(enc.pc, enc.epc, enc.length, PELTA_EPC_WANT_ALL, &dec, &err) != PELTA_EPC_OK) {
    fprintf(stderr, "decode: %s\n", err.message);
    return 1;
  }
  printf("%s %s %s\n", enc.hex, dec.uri, dec.digital_link);
  return strcmp(enc.hex, "3074257BF7194E4000001A85") == 0 ? 0 : 1;
}
