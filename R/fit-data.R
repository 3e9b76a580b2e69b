# The data of a fit: responses coded 1 (upper) and 0 (lower), and the
# cells of its condition columns.

# Responses as 1 (upper) and 0 (lower). "upper"/"lower", logical (TRUE is
# upper), 0/1 (1 is upper), 1/2 (2 is upper), or a two-level factor or
# character whose level named by upper is the upper one (by default the
# second level in sorted order, or "upper" where present).
response_code <- function(r, upper) {
  if (is.logical(r)) return(as.double(r))
  if (is.numeric(r)) {
    vals <- sort(unique(r[!is.na(r)]))
    if (all(vals %in% c(0, 1)) && is.null(upper)) return(as.double(r))
    if (all(vals %in% c(1, 2)) && is.null(upper)) return(as.double(r) - 1)
    r <- as.character(r)
  }
  lev <- if (is.factor(r)) levels(r) else sort(unique(as.character(r[!is.na(r)])))
  if (is.null(upper))
    upper <- if ("upper" %in% lev) "upper" else lev[length(lev)]
  if (length(lev) > 2L || !(as.character(upper) %in% lev))
    stop(sprintf("'response' must have two values, one of them the upper boundary 'upper' = %s.",
                 format(upper)), call. = FALSE)
  ifelse(is.na(r), NA_real_, as.double(as.character(r) == as.character(upper)))
}

# The cells of the condition columns cols, per trial: their combinations
# that occur, named "level.level", or the one cell "all" without columns.
condition_cells <- function(data, cols) {
  if (!length(cols)) return(factor(rep("all", nrow(data))))
  interaction(data[cols], drop = TRUE, sep = ".", lex.order = TRUE)
}

# The levels of the conditions a parameter depends on, per trial.
condition_factor <- function(data, cols) {
  f <- condition_cells(data, cols)
  for (cc in cols) {
    x <- data[[cc]]
    if (is.factor(x) && any(table(x) == 0L))
      stop(sprintf("condition '%s' has a level without trials: %s.", cc,
                   paste(names(which(table(x) == 0L)), collapse = ", ")),
           call. = FALSE)
  }
  f
}

# The times and coded responses of a data set, checked.
ddm_fit_data <- function(data, rt, response, upper) {
  t <- data[[rt]]
  if (!is.numeric(t))
    stop(sprintf("column '%s' (response times) must be numeric.", rt),
         call. = FALSE)
  bad <- which(is.na(t) | !is.finite(t) | t <= 0)
  if (length(bad))
    stop(sprintf("column '%s' must hold positive finite times; rows %s are not (drop or mend them first).",
                 rt, paste(utils::head(bad, 5), collapse = ", ")), call. = FALSE)
  t <- as.double(t)
  x <- response_code(data[[response]], upper)
  if (anyNA(x))
    stop(sprintf("column '%s' has NA at rows %s.", response,
                 paste(utils::head(which(is.na(x)), 5), collapse = ", ")),
         call. = FALSE)
  if (length(unique(x)) < 2L)
    stop("the data hold one response only: the model cannot be fitted.",
         call. = FALSE)
  list(t = t, x = x)
}
