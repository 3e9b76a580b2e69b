# The components of a time-varying diffusion model: drift, boundaries,
# start and non-decision time. Each is a list of class "ddm_component"
# with its kind, name, formula (for print), parameter table and functions
# of the parameters p (a named list of single numbers):
#   drift:       rate(t, p) the drift mu(t); cumulative(t, p) its integral
#                M(t) from 0 (exact for the built-ins), t increasing from 0
#   bound:       upper(t, p), lower(t, p); meeting(p) the time the two
#                meet (Inf if never), NULL where it is not known in advance
#   start:       law(p, lower0, upper0) = c(kind, p1, p2) (0 point at p1,
#                1 uniform on p1 +- p2/2, 2 beta(p1, p2) between the
#                boundaries at t = 0); fill(p, lower0, upper0) its defaults
#   nondecision: law(p) = c(kind, Ter, w) (0 uniform on Ter +- w/2,
#                1 normal(Ter, w))
# All functions are vectorised in t.

# One row of a parameter table: the default (NA for none, or the label of
# one the component computes), the range and whether its ends are open.
param_row <- function(name, what, lower = -Inf, upper = Inf,
                      lower_open = FALSE, upper_open = FALSE,
                      default = NA_real_, default_label = NULL) {
  data.frame(name = name, what = what, default = as.double(default),
             default_label = if (is.null(default_label))
               (if (is.na(default)) "" else fmt_num(default))
             else default_label,
             lower = lower, upper = upper, lower_open = lower_open,
             upper_open = upper_open, stringsAsFactors = FALSE)
}

component <- function(kind, name, formula, parameters, ...) {
  structure(list(kind = kind, name = name, formula = formula,
                 parameters = parameters, ...),
            class = "ddm_component")
}

# Names a user's component may not give its parameters: the arguments of
# the distribution functions.
reserved_names <- c("t", "p", "n", "response", "model", "s", "tol", "log",
                    "log.p", "lower.tail", "method", "dt", "deadline",
                    "gradient")

# The parameters of a user's component: names, or a named numeric vector
# (or list) of defaults, NA for none.
user_parameters <- function(parameters, arg) {
  if (is.character(parameters)) {
    nm <- parameters
    def <- rep(NA_real_, length(nm))
  } else if ((is.numeric(parameters) || is.list(parameters)) &&
             !is.null(names(parameters))) {
    nm <- names(parameters)
    def <- vapply(parameters, function(x) {
      if (!is.numeric(x) && !(is.logical(x) && is.na(x)) || length(x) != 1L)
        stop(sprintf("the defaults in '%s' must be single numbers (NA for none).",
                     arg), call. = FALSE)
      as.double(x)
    }, 0)
  } else if (is.null(parameters) || length(parameters) == 0L) {
    nm <- character()
    def <- double()
  } else {
    stop(sprintf("'%s' must be the names of the parameters, or a named numeric vector of their defaults (NA for none).",
                 arg), call. = FALSE)
  }
  if (anyNA(nm) || any(!nzchar(nm)) || anyDuplicated(nm) ||
      any(make.names(nm) != nm))
    stop(sprintf("'%s' must give distinct syntactic names.", arg),
         call. = FALSE)
  bad <- nm[nm %in% reserved_names]
  if (length(bad))
    stop(sprintf("'%s' may not name a parameter \"%s\": it is an argument of the distribution functions.",
                 arg, bad[1L]), call. = FALSE)
  rows <- Map(function(n, d) param_row(n, "user's", default = d), nm, def)
  if (!length(rows)) return(param_row("x", "")[0L, ])
  out <- do.call(rbind, rows)
  rownames(out) <- NULL
  out
}

# A user's function of (t, par), checked to give one number per time.
user_call <- function(f, t, p, what) {
  out <- f(t, p)
  if (!is.numeric(out) || length(out) != length(t))
    stop(sprintf("%s must return a numeric vector as long as its times (%d); it returned %s of length %d.",
                 what, length(t), class(out)[1L], length(out)), call. = FALSE)
  as.double(out)
}

check_function_arg <- function(f, name) {
  if (!is.function(f) || length(formals(f)) < 2L)
    stop(sprintf("'%s' must be a function of (t, par).", name), call. = FALSE)
}

# ---- drift ----------------------------------------------------------------

# Five-point Gauss-Legendre rule on [0, 1]: the integral of a drift that
# has no closed form, step by step between successive times.
gl5_x <- c(0.046910077030668, 0.230765344947158, 0.5, 0.769234655052842,
           0.953089922969332)
gl5_w <- c(0.118463442528095, 0.239314335249683, 0.284444444444444,
           0.239314335249683, 0.118463442528095)

cumulative_by_rule <- function(rate, t, p) {
  if (!length(t)) return(double())
  lo <- c(0, t[-length(t)])
  w <- t - lo
  x <- outer(w, gl5_x) + lo
  f <- matrix(rate(as.vector(x), p), nrow = length(t))
  cumsum(as.vector(f %*% gl5_w) * w)
}

drift_constant <- function() {
  component("drift", "constant", "v",
            param_row("v", "drift rate"),
            rate = function(t, p) rep(p$v, length(t)),
            cumulative = function(t, p) p$v * t)
}

# The automatic activation of the conflict model, with expected value
# A exp(-t/tau) (e t / ((alpha - 1) tau))^(alpha - 1), a gamma-shaped
# pulse that peaks at A when t = (alpha - 1) tau; its derivative adds to
# the controlled drift v. The activation is the drift's integral less v t.
conflict_activation <- function(t, p) {
  k <- p$alpha - 1
  out <- p$A * exp(k * (1 + log(t) - log(k * p$tau)) - t / p$tau)
  out[t == 0] <- 0
  out
}

drift_conflict <- function() {
  component("drift", "conflict",
            "v + d/dt [A exp(-t/tau) (e t / ((alpha - 1) tau))^(alpha - 1)]",
            rbind(param_row("v", "controlled drift rate"),
                  param_row("A", "peak of the automatic activation (its sign: congruent > 0)"),
                  param_row("tau", "time scale of the activation", 0,
                            lower_open = TRUE),
                  param_row("alpha", "shape of the activation", 1,
                            lower_open = TRUE, default = 2)),
            rate = function(t, p) {
              act <- conflict_activation(t, p)
              out <- p$v + act * ((p$alpha - 1) / t - 1 / p$tau)
              at0 <- t == 0
              if (any(at0))
                out[at0] <- p$v + if (p$alpha > 2 || p$A == 0) 0
                                  else if (p$alpha == 2) p$A * exp(1) / p$tau
                                  else sign(p$A) * Inf
              out
            },
            cumulative = function(t, p) p$v * t + conflict_activation(t, p))
}

drift_linear <- function() {
  component("drift", "linear", "v + vslope t",
            rbind(param_row("v", "drift rate at t = 0"),
                  param_row("vslope", "change of the drift per unit time")),
            rate = function(t, p) p$v + p$vslope * t,
            cumulative = function(t, p) p$v * t + p$vslope * t^2 / 2)
}

drift_exponential <- function() {
  component("drift", "exponential", "v (1 - exp(-t / vtau))",
            rbind(param_row("v", "drift rate approached"),
                  param_row("vtau", "time constant of the ramp", 0,
                            lower_open = TRUE)),
            rate = function(t, p) -p$v * expm1(-t / p$vtau),
            cumulative = function(t, p)
              p$v * (t + p$vtau * expm1(-t / p$vtau)))
}

drift_step <- function(at) {
  if (missing(at))
    stop("'at' (the time of the step) is needed: drift_step(at = ).",
         call. = FALSE)
  at <- check_number(at, "at", 0, lower_open = TRUE)
  component("drift", "step", sprintf("v before t = %s, v2 after", fmt_num(at)),
            rbind(param_row("v", sprintf("drift rate before t = %s",
                                         fmt_num(at))),
                  param_row("v2", sprintf("drift rate after t = %s",
                                          fmt_num(at)))),
            at = at,
            rate = function(t, p) ifelse(t < at, p$v, p$v2),
            cumulative = function(t, p)
              p$v * pmin(t, at) + p$v2 * pmax(t - at, 0))
}

drift_function <- function(f, parameters = character(), integral = NULL) {
  check_function_arg(f, "f")
  if (!is.null(integral)) check_function_arg(integral, "integral")
  rate <- function(t, p) user_call(f, t, p, "the drift function 'f'")
  component("drift", "function",
            if (is.null(integral)) "f(t, par)"
            else "f(t, par), integral(t, par) - integral(0, par)",
            user_parameters(parameters, "parameters"),
            rate = rate,
            cumulative = if (is.null(integral))
              function(t, p) cumulative_by_rule(rate, t, p)
            else function(t, p) {
              I <- user_call(integral, c(0, t), p,
                             "the drift's 'integral'")
              I[-1L] - I[1L]
            })
}

# ---- boundaries -------------------------------------------------------------

# The parameters of a collapse: one, or one for each boundary.
collapse_rows <- function(symmetric, what, lower, upper) {
  if (symmetric) return(param_row("collapse", what, lower, upper))
  rbind(param_row("collapse_upper", paste(what, "(upper boundary)"),
                  lower, upper),
        param_row("collapse_lower", paste(what, "(lower boundary)"),
                  lower, upper))
}
collapse_of <- function(p, side) {
  if (!is.null(p$collapse)) p$collapse
  else if (side == "upper") p$collapse_upper else p$collapse_lower
}

# Boundaries from half-widths about a/2: upper a/2 + half(t, c_upper),
# lower a/2 - half(t, c_lower).
bound_halves <- function(name, formula, rows, symmetric, half, meeting) {
  check_flag(symmetric, "symmetric")
  component("bound", name, formula, rows, symmetric = symmetric,
            upper = function(t, p) p$a / 2 + half(t, p, collapse_of(p, "upper")),
            lower = function(t, p) p$a / 2 - half(t, p, collapse_of(p, "lower")),
            meeting = meeting)
}

a_row <- function() param_row("a", "boundary separation at t = 0", 0,
                              lower_open = TRUE)

bound_constant <- function() {
  component("bound", "constant", "lower 0, upper a", a_row(),
            symmetric = TRUE,
            upper = function(t, p) rep(p$a, length(t)),
            lower = function(t, p) rep(0, length(t)),
            meeting = function(p) Inf)
}

bound_linear <- function(symmetric = TRUE) {
  bound_halves("linear", "half-width a/2 - collapse t",
               rbind(a_row(), collapse_rows(symmetric,
                                            "collapse per unit time", 0, Inf)),
               symmetric,
               function(t, p, c) p$a / 2 - c * t,
               function(p) {
                 c <- collapse_of(p, "upper") + collapse_of(p, "lower")
                 if (c > 0) p$a / c else Inf
               })
}

bound_weibull <- function(symmetric = TRUE) {
  bound_halves("weibull",
               "half-width (a/2) (1 - collapse (1 - exp(-(t/lambda)^kappa)))",
               rbind(a_row(), collapse_rows(symmetric, "share collapsed", 0, 1),
                     param_row("lambda", "time scale of the collapse", 0,
                               lower_open = TRUE),
                     param_row("kappa", "shape of the collapse", 0,
                               lower_open = TRUE)),
               symmetric,
               function(t, p, c) p$a / 2 * (1 + c * expm1(-(t / p$lambda)^p$kappa)),
               function(p) Inf)
}

bound_hyperbolic <- function(symmetric = TRUE) {
  bound_halves("hyperbolic", "half-width (a/2) (1 - collapse t / (t + lambda))",
               rbind(a_row(), collapse_rows(symmetric, "share collapsed", 0, 1),
                     param_row("lambda", "time of half the collapse", 0,
                               lower_open = TRUE)),
               symmetric,
               function(t, p, c) p$a / 2 * (1 - c * t / (t + p$lambda)),
               function(p) Inf)
}

bound_function <- function(upper, lower, parameters = character()) {
  check_function_arg(upper, "upper")
  check_function_arg(lower, "lower")
  component("bound", "function", "upper(t, par), lower(t, par)",
            user_parameters(parameters, "parameters"),
            symmetric = FALSE,
            upper = function(t, p) user_call(upper, t, p,
                                             "the boundary function 'upper'"),
            lower = function(t, p) user_call(lower, t, p,
                                             "the boundary function 'lower'"),
            meeting = NULL)
}

# ---- start ------------------------------------------------------------------

z_row <- function(what)
  param_row("z", what, default_label = "midpoint at t = 0")

fill_z <- function(p, lower0, upper0) {
  if (is.null(p$z)) p$z <- (lower0 + upper0) / 2
  p
}

start_point <- function() {
  component("start", "point", "z", z_row("starting point"),
            fill = fill_z,
            law = function(p, lower0, upper0) c(0, p$z, 0))
}

start_uniform <- function() {
  component("start", "uniform", "uniform on z +- sz/2",
            rbind(z_row("centre of the starting-point range"),
                  param_row("sz", "width of the starting-point range", 0)),
            fill = fill_z,
            # (a range of width 0 is the point start)
            law = function(p, lower0, upper0)
              if (p$sz > 0) c(1, p$z, p$sz) else c(0, p$z, 0))
}

start_beta <- function(symmetric = TRUE) {
  check_flag(symmetric, "symmetric")
  # Shapes below 2 put an unbounded density of passages at t = 0+
  # (t^((shape - 2) / 2)), which the solve does not compute.
  rows <- if (symmetric)
    param_row("zshape", "shape of the beta start (both)", 2)
  else rbind(param_row("zshape1", "first shape of the beta start", 2),
             param_row("zshape2", "second shape of the beta start", 2))
  component("start", "beta",
            if (symmetric) "beta(zshape, zshape) between the boundaries at t = 0"
            else "beta(zshape1, zshape2) between the boundaries at t = 0",
            rows, symmetric = symmetric,
            fill = function(p, lower0, upper0) p,
            law = function(p, lower0, upper0)
              if (symmetric) c(2, p$zshape, p$zshape)
              else c(2, p$zshape1, p$zshape2))
}

# ---- non-decision time ------------------------------------------------------

nondecision_uniform <- function() {
  component("nondecision", "uniform", "uniform on Ter +- st/2",
            rbind(param_row("Ter", "centre of the non-decision time", 0),
                  param_row("st", "width of the non-decision time range", 0,
                            default = 0)),
            law = function(p) c(0, p$Ter, p$st))
}

nondecision_normal <- function() {
  component("nondecision", "normal", "normal(Ter, sTer)",
            rbind(param_row("Ter", "mean non-decision time", 0),
                  param_row("sTer", "standard deviation of the non-decision time",
                            0)),
            law = function(p) c(1, p$Ter, p$sTer))
}

# The built-in components by kind and name.
component_makers <- list(
  drift = list(constant = drift_constant, conflict = drift_conflict,
               linear = drift_linear, exponential = drift_exponential,
               step = drift_step, "function" = drift_function),
  bound = list(constant = bound_constant, linear = bound_linear,
               weibull = bound_weibull, hyperbolic = bound_hyperbolic,
               "function" = bound_function),
  start = list(point = start_point, uniform = start_uniform,
               beta = start_beta),
  nondecision = list(uniform = nondecision_uniform,
                     normal = nondecision_normal))

print.ddm_component <- function(x, ...) {
  cat(sprintf("%s component \"%s\": %s\n", x$kind, x$name, x$formula))
  print_parameter_table(x$parameters)
  invisible(x)
}
