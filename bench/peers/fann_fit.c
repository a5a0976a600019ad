/* FANN as a peer of the fit benchmark (bench/fit/fit_benchmark.py): a
 * network of one hidden layer of logistic units, trained with FANN's iRprop
 * on a training file in FANN's own format, then applied to the inputs of a
 * second file of that format.
 *
 *   fann_fit TRAIN TEST HIDDEN EPOCHS SEED
 *
 * prints one line per row of TEST with its outputs (17 digits), and on
 * standard error the training's own wall time in seconds. Everything else is
 * FANN's default, but the activation: logistic in both layers, as nettrain's.
 */
#include <doublefann.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double Seconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)now.tv_sec + 1e-9 * (double)now.tv_nsec;
}

int main(int argc, char** argv) {
  if (argc != 6) {
    fprintf(stderr, "usage: fann_fit TRAIN TEST HIDDEN EPOCHS SEED\n");
    return 2;
  }
  struct fann_train_data* train = fann_read_train_from_file(argv[1]);
  struct fann_train_data* test = fann_read_train_from_file(argv[2]);
  if (train == NULL || test == NULL) return 1;
  const unsigned inputs = fann_num_input_train_data(train), outputs = fann_num_output_train_data(train);
  const double started = Seconds();
  struct fann* ann = fann_create_standard(3, inputs, (unsigned)atoi(argv[3]), outputs);
  fann_set_activation_function_hidden(ann, FANN_SIGMOID);
  fann_set_activation_function_output(ann, FANN_SIGMOID);
  fann_set_training_algorithm(ann, FANN_TRAIN_RPROP);
  /* The weights again from this seed, in FANN's default range. */
  srand((unsigned)atoi(argv[5]));
  fann_randomize_weights(ann, -0.1, 0.1);
  fann_train_on_data(ann, train, (unsigned)atoi(argv[4]), 0, 0.0f);
  const double trained = Seconds();
  for (unsigned r = 0; r < fann_length_train_data(test); ++r) {
    const fann_type* y = fann_run(ann, test->input[r]);
    for (unsigned o = 0; o < outputs; ++o) printf(o == 0 ? "%.17g" : " %.17g", y[o]);
    printf("\n");
  }
  fprintf(stderr, "%.6f\n", trained - started);
  fann_destroy(ann);
  fann_destroy_train(train);
  fann_destroy_train(test);
  return 0;
}
